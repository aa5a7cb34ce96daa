"""Makes the seeds of the rtspd_session fuzz target from real players'
conversations: ffmpeg (TCP, UDP, HTTP tunnel), GStreamer's rtspsrc (plain
and ONVIF mode) and the tests' raw RTSP client talk to a real rtspd through
a loopback proxy that records what they send. Each recording becomes one
seed in the target's format (pieces between "\\n@@\\n" lines; "#2\\n" and
"#b\\n" for a tunnel's POST leg, "$SESSION" for the session ID), without
Authorization headers: the target's server asks for no login.

    ZOZ_RTSPD=build/bin/rtspd ZOZ_WSD=build/bin/wsd ZOZ_PLUGIN=... \\
        python3 tests/fuzz/capture_session_seeds.py

as the end-to-end tests are run (see tests/e2e/CMakeLists.txt)."""

import base64
import os
import re
import socket
import subprocess
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from replay_stream import ReplayTestCase, with_credentials  # noqa: E402
from rtsp_client import RtspConnection, TunnelledRtspConnection, setup_tcp  # noqa: E402

CORPUS = os.path.join(HERE, "corpus", "rtspd_session")
SEPARATOR = b"\n@@\n"
PLAYER_SECONDS = 3


class RecordingProxy:
    """Forwards loopback connections to rtspd, keeping what clients sent on
    each connection in the order they connected."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.sent = []
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target_port))
            record = bytearray()
            with self.lock:
                self.sent.append(record)
            threading.Thread(target=self._pump, args=(client, server, record), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, None), daemon=True).start()

    @staticmethod
    def _pump(source, sink, record):
        try:
            while chunk := source.recv(65536):
                if record is not None:
                    record += chunk
                sink.sendall(chunk)
        except OSError:
            pass
        for side in (source, sink):
            try:
                side.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def take(self):
        with self.lock:
            sent, self.sent = [bytes(record) for record in self.sent], []
        return sent

    def close(self):
        self.listener.close()


def messages(data):
    """RTSP or HTTP requests (head and Content-Length body) and "$" frames."""
    while data:
        if data[:1] == b"$":
            length = 4 + int.from_bytes(data[2:4], "big")
            yield data[:length]
            data = data[length:]
            continue
        end = data.find(b"\r\n\r\n")
        if end < 0:
            yield data
            return
        head = data[:end + 4]
        found = re.search(rb"(?i)\r\ncontent-length:\s*(\d+)", head)
        # A tunnel's POST announces a body it never ends: its head alone.
        body = int(found.group(1)) if found and not head.startswith(b"POST ") else 0
        yield data[:end + 4 + body]
        data = data[end + 4 + body:]


def cleaned(message):
    """Without credentials, with the placeholder for the session ID."""
    message = re.sub(rb"(?im)^authorization:[^\r\n]*\r\n", b"", message)
    return re.sub(rb"(?im)^(session:\s*)[^;\r\n]+", rb"\1$SESSION", message)


def without_retries(requests):
    """A request answered 401 is sent again with credentials: once is enough."""
    kept = []
    for index, request in enumerate(requests):
        following = requests[index + 1] if index + 1 < len(requests) else b""
        line = request.split(b"\r\n", 1)[0]
        if (following.split(b"\r\n", 1)[0] == line and b"uthorization:" not in request
                and b"uthorization:" in following):
            continue
        kept.append(request)
    return kept


def seed_of(connections):
    """One conversation of the target from the connections of one player."""
    pieces = []
    for data in connections:
        if data.startswith(b"POST "):
            head, _, body = data.partition(b"\r\n\r\n")
            pieces.append(b"#2\n" + head + b"\r\n\r\n")
            requests = list(messages(base64.b64decode(body + b"=" * (-len(body) % 4))))
            pieces += [b"#b\n" + cleaned(request) for request in without_retries(requests)]
        else:
            pieces += [cleaned(message) for message in without_retries(list(messages(data)))]
    return SEPARATOR.join(pieces)


class Capture(ReplayTestCase):

    def test_capture(self):
        proxy = RecordingProxy(self.rtspd.port)
        self.addCleanup(proxy.close)
        password = self.root.passwords["viewer"]
        base = self.uri(proxy.port)
        played = with_credentials(base, "viewer", password)
        players = {
            "ffmpeg_tcp": ["ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", played],
            "ffmpeg_udp": ["ffmpeg", "-v", "error", "-rtsp_transport", "udp", "-i", played],
            "ffmpeg_http": ["ffmpeg", "-v", "error", "-rtsp_transport", "http", "-i", played],
            "rtspsrc_tcp": ["gst-launch-1.0", "-q", "rtspsrc", f"location={base}", "user-id=viewer",
                            f"user-pw={password}", "protocols=tcp", "!", "fakesink"],
            "rtspsrc_onvif": ["gst-launch-1.0", "-q", "rtspsrc", f"location={base}", "user-id=viewer",
                              f"user-pw={password}", "onvif-mode=true", "onvif-rate-control=false", "!",
                              "fakesink"],
        }
        os.makedirs(CORPUS, exist_ok=True)
        for name, command in players.items():
            if command[0] == "ffmpeg":
                command = command + ["-t", str(PLAYER_SECONDS), "-f", "null", "-"]
            subprocess.run(["timeout", "-s", "INT", str(PLAYER_SECONDS + 2), *command],
                           stdin=subprocess.DEVNULL, capture_output=True)
            self.write(name, proxy.take())
        self.raw_client(proxy, password)
        self.write("raw_client_tunnel", proxy.take())

    def raw_client(self, proxy, password):
        """The tests' own client: ONVIF replay over TCP with an RTCP report,
        a pause and a seek, then the same through a tunnel."""
        port = proxy.port
        uri = self.uri(port)
        with RtspConnection("127.0.0.1", port, "viewer", password) as connection:
            setup_tcp(connection, uri, {"Require": "onvif-replay"})
            connection.request("PLAY", uri + "/", {"Require": "onvif-replay",
                                                   "Range": "clock=20261224T080001Z-"})
            connection.send_raw(b"$\x01\x00\x08\x80\xc9\x00\x01\x12\x34\x56\x78")
            connection.request("PAUSE", uri + "/", {"Require": "onvif-replay"})
            connection.request("PLAY", uri + "/", {"Require": "onvif-replay", "Range": "npt=0.5-1.5",
                                                   "Scale": "2.0"})
            connection.request("TEARDOWN", uri + "/", {"Require": "onvif-replay"})
        self.write("raw_client", proxy.take())
        path = uri.split(f":{port}", 1)[1]
        with TunnelledRtspConnection("127.0.0.1", port, path, "seedcookie", "viewer", password) as tunnel:
            setup_tcp(tunnel, uri)
            tunnel.request("PLAY", uri + "/", {"Range": "npt=0-"})
            tunnel.request("TEARDOWN", uri + "/")

    def uri(self, port):
        return (f"rtsp://127.0.0.1:{port}/onvif-media/record/play.zel?onvifreplayid=Recording-1"
                "&onvifreplayext=1&streamtype=unicast&session_timeout=60")

    def write(self, name, connections):
        if not connections:
            self.fail(f"{name} sent nothing")
        with open(os.path.join(CORPUS, name), "wb") as seed:
            seed.write(seed_of(connections))


if __name__ == "__main__":
    unittest.main()
