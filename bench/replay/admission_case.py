"""The admission case of the replay bench: rtspd pinned to a few CPUs takes
its default --max-sessions from them (printed at start); that many sessions
play at 1x, then as many newcomers again try to set up one each. Measures
how many newcomers were refused with 453 and each admitted session's
delivery rate (recording time delivered per second of wall time, from the
RTP timestamps) while they tried, and the share of its CPUs rtspd used
meanwhile. The load generator runs on other CPUs."""

import os
import re
import selectors
import threading
import time

from process_usage import cpu_seconds
from rtsp_client import RtspConnection, setup_tcp

# CPUs rtspd is pinned to; the bench's own process keeps the others.
SERVER_CPUS = 2
WARM_UP_SECONDS = 2
# Long enough that a frame's worth of timing error stays far below 1 %.
MEASURE_SECONDS = 15
RTP_CLOCK = 90000
GOAL_DELIVERY_RATE = 0.99
GOAL_NEWCOMERS_REFUSED = 1.0


def split_cpus():
    """(rtspd's CPUs, the bench's), or None when there are too few to split."""
    usable = sorted(os.sched_getaffinity(0))
    if len(usable) < SERVER_CPUS + 2:
        return None
    return usable[:SERVER_CPUS], usable[SERVER_CPUS:]


def default_bound(stderr_path, deadline):
    """The bound rtspd printed at start."""
    while time.monotonic() < deadline:
        with open(stderr_path, errors="replace") as stream:
            said = re.search(r"streaming at most (\d+) sessions at once", stream.read())
        if said:
            return int(said.group(1))
        time.sleep(0.1)
    raise RuntimeError("rtspd did not say how many sessions it streams")


class Delivery:
    """Reads every admitted session's interleaved RTP in one thread and keeps
    the last RTP timestamp of each."""

    def __init__(self, connections):
        self.latest = [None] * len(connections)
        self.stop = threading.Event()
        self.selector = selectors.DefaultSelector()
        for index, connection in enumerate(connections):
            connection.socket.setblocking(False)
            # What the client read past the PLAY answer starts the buffer.
            self.selector.register(connection.socket, selectors.EVENT_READ,
                                   [index, bytearray(connection._buffer)])
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _take_frames(self, index, buffer):
        offset = 0
        while len(buffer) - offset >= 4:
            if buffer[offset] != 0x24:
                raise RuntimeError("an RTSP message in a session's stream")
            length = (buffer[offset + 2] << 8) | buffer[offset + 3]
            if len(buffer) - offset < 4 + length:
                break
            if buffer[offset + 1] == 0 and length >= 12:
                self.latest[index] = int.from_bytes(buffer[offset + 8:offset + 12], "big")
            offset += 4 + length
        del buffer[:offset]

    def _run(self):
        while not self.stop.is_set():
            for key, _ in self.selector.select(timeout=0.2):
                index, buffer = key.data
                try:
                    chunk = key.fileobj.recv(1 << 18)
                except BlockingIOError:
                    continue
                if not chunk:
                    self.selector.unregister(key.fileobj)
                    continue
                buffer += chunk
                self._take_frames(index, buffer)

    def snapshot(self):
        return time.monotonic(), list(self.latest)

    def close(self):
        self.stop.set()
        self.thread.join(timeout=10)


def rates(before, after):
    (started, first), (ended, last) = before, after
    elapsed = ended - started
    return [((b - a) % 2**32) / RTP_CLOCK / elapsed if a is not None and b is not None else 0.0
            for a, b in zip(first, last)]


def admission_case(start_rtspd, port, password, uri, stderr_path, deadline_seconds):
    """start_rtspd(prefix, arguments) starts rtspd; returns the figures, or
    None when the machine has too few CPUs to keep server and load apart."""
    cpus = split_cpus()
    if cpus is None:
        return None
    server_cpus, bench_cpus = cpus
    os.sched_setaffinity(0, bench_cpus)
    process = start_rtspd(["taskset", "--cpu-list", ",".join(map(str, server_cpus))])
    admitted, newcomers = [], []
    delivery = None
    try:
        bound = default_bound(stderr_path, time.monotonic() + deadline_seconds)
        for _ in range(bound):
            connection = RtspConnection("127.0.0.1", port, "bench", password)
            admitted.append(connection)
            if setup_tcp(connection, uri).status != 200 or connection.request("PLAY", uri).status != 200:
                raise RuntimeError(f"session {len(admitted)} of {bound} was not admitted")
        delivery = Delivery(admitted)
        time.sleep(WARM_UP_SECONDS)
        before, cpu_before = delivery.snapshot(), cpu_seconds(process.pid)
        refused = 0
        window_end = time.monotonic() + MEASURE_SECONDS
        for _ in range(bound):
            connection = RtspConnection("127.0.0.1", port, "bench", password)
            newcomers.append(connection)
            refused += setup_tcp(connection, uri).status == 453
        newcomers_seconds = MEASURE_SECONDS - (window_end - time.monotonic())
        time.sleep(max(0.0, window_end - time.monotonic()))
        after, cpu_after = delivery.snapshot(), cpu_seconds(process.pid)
    finally:
        if delivery is not None:
            delivery.close()
        for connection in admitted + newcomers:
            connection.close()
        process.terminate()
        process.wait(timeout=30)
        os.sched_setaffinity(0, server_cpus + bench_cpus)
    measured = rates(before, after)
    return {"server_cpus": len(server_cpus), "default_max_sessions": bound, "newcomers": bound,
            "newcomers_refused_share": refused / bound, "newcomers_seconds": newcomers_seconds,
            "server_cpu_share": (cpu_after - cpu_before) / (after[0] - before[0]) / len(server_cpus),
            "delivery_rate_min": min(measured), "delivery_rate_median": sorted(measured)[len(measured) // 2],
            "goals": {"delivery_rate_min": GOAL_DELIVERY_RATE,
                      "newcomers_refused_share": GOAL_NEWCOMERS_REFUSED}}
