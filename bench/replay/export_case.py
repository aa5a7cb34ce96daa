"""The bulk export case of the replay bench: `Rate-Control: no` replays of a
large recording by 1 and by 8 sessions at once over TCP, beside plain copies
of the same file to a loopback TCP connection by as many at once, read by the
same readers: a program's own (read and send, 64 KiB at a time, each copy a
process of its own as rtspd's sessions are threads of their own), the copy
the ratio is taken to, and the kernel's (sendfile), the floor of any copy;
the median of three runs. Each transfer counts as done when the client has
read as many bytes as the file holds (RTP adds a little, so the replay is
then just short of its end)."""

import os
import socket
import statistics
import subprocess
import sys
import threading
import time

from recording_media import make_recording
from rtsp_client import RtspConnection, setup_tcp

# A recording of noise: incompressible, so large enough at 1080p to time.
RECORDING_SECONDS = 20
BITRATE_KBPS = 60000
SESSION_COUNTS = (1, 8)
READ_CHUNK = 1 << 20
COPY_CHUNK = 64 << 10
GOALS = {1: 0.8, 8: 0.6}
# Runs of each case; the median counts.
RUNS = 3


def make_export_recording(path):
    make_recording(path, RECORDING_SECONDS, 1920, 1080, bitrate_kbps=BITRATE_KBPS, pattern="snow")


def read_bytes(sock, count):
    """Reads and drops count bytes, as a client storing them would take them."""
    buffer = bytearray(READ_CHUNK)
    view = memoryview(buffer)
    left = count
    while left > 0:
        got = sock.recv_into(view, min(left, READ_CHUNK))
        if not got:
            raise RuntimeError("the sender closed before sending all")
        left -= got


def timed_in_parallel(transfers):
    """Runs each transfer (a function) in its own thread; MB/s of them all,
    given the bytes each moved."""
    moved = [0] * len(transfers)

    def run(index):
        moved[index] = transfers[index]()

    threads = [threading.Thread(target=run, args=(index,)) for index in range(len(transfers))]
    started = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return sum(moved) / (time.perf_counter() - started) / 1e6


# The read and send copy, run as a process: python3 -c COPY PATH FD; it
# starts copying when a byte comes on its standard input.
READ_AND_SEND = f"""
import socket, sys
sys.stdin.buffer.read(1)
target = socket.socket(fileno=int(sys.argv[2]))
buffer = bytearray({COPY_CHUNK})
view = memoryview(buffer)
with open(sys.argv[1], "rb", buffering=0) as media:
    while True:
        got = media.readinto(buffer)
        if not got:
            break
        target.sendall(view[:got])
target.shutdown(socket.SHUT_WR)
"""


def read_and_send(server, path):
    """The copying process, started and waiting; the function that lets it go."""
    process = subprocess.Popen([sys.executable, "-c", READ_AND_SEND, path, str(server.fileno())],
                               pass_fds=[server.fileno()], stdin=subprocess.PIPE)

    def go():
        process.stdin.write(b"g")
        process.stdin.close()
        if process.wait(timeout=600) != 0:
            raise RuntimeError("the copy failed")
    return go


def sendfile_copy(server, path):
    def go():
        size = os.path.getsize(path)
        with open(path, "rb", buffering=0) as media:
            sent = 0
            while sent < size:
                sent += os.sendfile(server.fileno(), media.fileno(), sent, size - sent)
        server.shutdown(socket.SHUT_WR)
    return go


def copy_rate(path, count, copy):
    """A plain file-to-TCP copy by copy(socket, path), count at once, in MB/s."""
    size = os.path.getsize(path)
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(count)
        pairs = []
        for _ in range(count):
            client = socket.create_connection(listener.getsockname())
            server, _ = listener.accept()
            pairs.append((server, client))

        def copier(server, client):
            send = copy(server, path)

            def transfer():
                sender = threading.Thread(target=send)
                sender.start()
                read_bytes(client, size)
                sender.join()
                return size
            return transfer

        try:
            return timed_in_parallel([copier(server, client) for server, client in pairs])
        finally:
            for server, client in pairs:
                server.close()
                client.close()


def export_rate(port, password, uri, size, count):
    """count Rate-Control: no replays at once, in MB/s."""
    connections = []
    try:
        for _ in range(count):
            connection = RtspConnection("127.0.0.1", port, "bench", password)
            connections.append(connection)
            if setup_tcp(connection, uri, {"Require": "onvif-replay"}).status != 200:
                raise RuntimeError("SETUP for the export failed")

        def exporter(connection):
            def transfer():
                played = connection.request("PLAY", uri, {"Require": "onvif-replay", "Rate-Control": "no"})
                if played.status != 200:
                    raise RuntimeError("PLAY for the export failed")
                # What came in with the answer counts.
                already = len(connection._buffer) + sum(len(packet) for packet in connection.packets)
                read_bytes(connection.socket, size - already)
                return size
            return transfer

        return timed_in_parallel([exporter(connection) for connection in connections])
    finally:
        for connection in connections:
            connection.close()


def export_case(port, password, uri, media_path):
    size = os.path.getsize(media_path)
    cases = []
    for count in SESSION_COUNTS:
        copy = statistics.median(copy_rate(media_path, count, read_and_send) for _ in range(RUNS))
        kernel_copy = statistics.median(copy_rate(media_path, count, sendfile_copy) for _ in range(RUNS))
        export = statistics.median(export_rate(port, password, uri, size, count) for _ in range(RUNS))
        cases.append({"sessions": count, "copy_mb_per_s": copy, "sendfile_mb_per_s": kernel_copy,
                      "export_mb_per_s": export, "ratio": export / copy, "goal_ratio": GOALS[count]})
    return {"file_mb": size / 1e6, "cases": cases}
