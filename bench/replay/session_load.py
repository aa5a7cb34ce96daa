"""Sessions played at 1x over TCP against a server, and what they cost it:
CPU and resident memory per session."""

import socket
import threading
import time

from process_usage import cpu_seconds, resident_bytes
from rtsp_client import RtspConnection, setup_tcp

WARM_UP_SECONDS = 2
MEASURE_SECONDS = 5


def play(port, user, password, uri):
    """A connection with one stream set up over TCP, not yet playing."""
    connection = RtspConnection("127.0.0.1", port, user, password)
    if setup_tcp(connection, uri).status != 200:
        connection.close()
        raise RuntimeError("SETUP failed")
    return connection


def drain(connection, stop):
    """Reads and drops what the session sends, as a player at 1x would take it."""
    connection.socket.settimeout(1)
    while not stop.is_set():
        try:
            if not connection.socket.recv(1 << 20):
                return
        except socket.timeout:
            continue


class Target:
    """A server under load: its process, and how a session of it is played."""

    def __init__(self, pid, port, user, password, uri):
        self.pid, self.port, self.user, self.password, self.uri = pid, port, user, password, uri


def sessions_case(pid, port, user, password, uri, count):
    """count sessions playing at once: the server's (pid's) CPU per session
    (% of a core) and memory per session (MiB, resident, over what it held
    before they were set up)."""
    return sessions_at_once([Target(pid, port, user, password, uri)], count)[0]


def sessions_at_once(targets, count):
    """count sessions on each target at once, measured over the same time:
    for each target, its CPU and memory per session as sessions_case gives."""
    resident_before = [resident_bytes(target.pid) for target in targets]
    connections = []
    stop = threading.Event()
    readers = []
    try:
        for _ in range(count):
            for target in targets:
                connections.append((target, play(target.port, target.user, target.password, target.uri)))
        for target, connection in connections:
            if connection.request("PLAY", target.uri).status != 200:
                raise RuntimeError("PLAY failed")
            reader = threading.Thread(target=drain, args=(connection, stop), daemon=True)
            reader.start()
            readers.append(reader)
        time.sleep(WARM_UP_SECONDS)
        cpu_before, wall_before = [cpu_seconds(target.pid) for target in targets], time.monotonic()
        time.sleep(MEASURE_SECONDS)
        cpu_after, wall_after = [cpu_seconds(target.pid) for target in targets], time.monotonic()
        resident_during = [resident_bytes(target.pid) for target in targets]
    finally:
        stop.set()
        for reader in readers:
            reader.join(timeout=5)
        for _, connection in connections:
            connection.close()
    return [{"sessions": count,
             "cpu_percent_per_session": (after - before) / (wall_after - wall_before) * 100 / count,
             "memory_mib_per_session": (during - resident) / count / 2**20}
            for before, after, resident, during in zip(cpu_before, cpu_after, resident_before, resident_during)]
