"""Cameras for the recorder to record from, on loopback: the live demo
camera (tools/demo-camera, gst-rtsp-server in python3-gi) and a peer that
answers RTSP with bytes no camera sends."""

import os
import socket
import subprocess
import sys
import threading

TOOLS = os.environ["ZOZ_TOOLS"]
DEMO_CAMERA = os.path.join(TOOLS, "demo-camera")
GUARD_SECONDS = 60


class Camera:
    """The demo camera as a process of its own; stop() and start() again
    serve on the same port, as a camera switched off and on."""

    def __init__(self, port=0, codec="h264", user=None, password=None, size="320x240", kbps=400):
        self.port = port
        self.arguments = ["--size", size, "--kbps", str(kbps), "--codec", codec]
        if user is not None:
            self.arguments += ["--user", user, "--password", password]
        self.process = None

    def start(self):
        self.process = subprocess.Popen(
            [sys.executable, DEMO_CAMERA, "--port", str(self.port)] + self.arguments,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("serving "):
            self.process.kill()
            raise RuntimeError("demo camera did not start: " + line + self.process.stderr.read())
        self.uri = line.split()[1]
        self.port = int(self.uri.rsplit(":", 1)[1].split("/")[0])
        return self

    def stop(self):
        if self.process is None:
            return
        self.process.terminate()
        try:
            self.process.wait(timeout=GUARD_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            stream.close()
        self.process = None


class GarbageCamera:
    """Accepts RTSP connections and answers each request with noise, or,
    silent, never answers at all."""

    NOISE = b"\x00\xff RTSP/9.9 ???\r\n\r\n" + bytes(range(256)) * 4

    def __init__(self, silent=False):
        self.silent = silent
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.uri = "rtsp://127.0.0.1:{}/stream".format(self.listener.getsockname()[1])
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                connection.settimeout(None if self.silent else 5)
                try:
                    if connection.recv(4096) and not self.silent:
                        connection.sendall(self.NOISE)
                    while self.silent and connection.recv(4096):
                        pass
                except OSError:
                    pass

    def stop(self):
        self.listener.close()


def free_port():
    """A loopback port nothing listens on (bound and let go at once)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
