"""The server side of QuickTime RTSP-over-HTTP tunnels, as the RTSP server
speaks it on its own port: a GET leg answered "HTTP/1.0 200" and kept as the
way back, a POST leg with the same x-sessioncookie whose body is base64 RTSP
requests. Each request whole is answered on its GET leg with 200 and its
CSeq. What each leg's head and body were is recorded for the tests to check.
"""

import base64
import re
import socket
import threading

GET_ANSWER = (b"HTTP/1.0 200 OK\r\nServer: tunnel-peer\r\n"
              b"Content-Type: application/x-rtsp-tunnelled\r\n"
              b"Cache-Control: no-store\r\nPragma: no-cache\r\n\r\n")


class Leg:
    def __init__(self, connection, head):
        self.connection = connection
        self.head = head                  # text of the request head as received
        self.body = bytearray()           # POST: the body bytes as received
        self.ended = threading.Event()    # the relay closed it

    @property
    def request_line(self):
        return self.head.split("\r\n", 1)[0]

    def headers(self):
        """(name in lower case, value) of each header line, in order."""
        lines = self.head.split("\r\n")[1:]
        return [(name.strip().lower(), value.strip())
                for name, _, value in (line.partition(":") for line in lines if line)]


class TunnelPeer:
    """Listens on 127.0.0.1; answer_get decides the GET leg's answer (None: none at all)."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.answer_get = GET_ANSWER
        self.lock = threading.Lock()
        self.gets = {}       # cookie -> Leg
        self.posts = {}      # cookie -> [Leg]
        self.changed = threading.Condition(self.lock)
        self.connections = 0
        # Cleared: the POST legs are read no further until it is set again.
        self.reading_posts = threading.Event()
        self.reading_posts.set()
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        # Shut down first: a close alone leaves the accepting thread listening.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        self.reading_posts.set()
        with self.lock:
            legs = list(self.gets.values()) + [leg for each in self.posts.values() for leg in each]
        for leg in legs:
            leg.connection.close()

    def wait_for(self, predicate, seconds):
        with self.changed:
            return self.changed.wait_for(predicate, timeout=seconds)

    def send(self, cookie, data):
        """Writes data to the client through the GET leg of cookie."""
        self.gets[cookie].connection.sendall(data)

    def end(self, cookie):
        """Closes the GET leg of cookie, as the RTSP server does when a session ends."""
        self.gets[cookie].connection.shutdown(socket.SHUT_RDWR)

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self.changed:
                self.connections += 1
                self.changed.notify_all()
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = connection.recv(4096)
            if not chunk:
                connection.close()
                return
            data += chunk
        head, rest = data.split(b"\r\n\r\n", 1)
        leg = Leg(connection, head.decode("latin-1"))
        cookie = dict(leg.headers()).get("x-sessioncookie", "")
        if leg.request_line.startswith("GET "):
            self._serve_get(cookie, leg)
        else:
            self._serve_post(cookie, leg, rest)
        with self.changed:
            leg.ended.set()
            self.changed.notify_all()

    def _serve_get(self, cookie, leg):
        with self.changed:
            self.gets[cookie] = leg
            self.changed.notify_all()
        if self.answer_get is not None:
            leg.connection.sendall(self.answer_get)
        # The client says nothing on this leg: reading only tells its end.
        while True:
            try:
                if not leg.connection.recv(4096):
                    return
            except OSError:
                return

    def _serve_post(self, cookie, leg, rest):
        with self.changed:
            self.posts.setdefault(cookie, []).append(leg)
            self.changed.notify_all()
        decoded = b""
        pending = b""
        chunk = rest
        while True:
            with self.changed:
                leg.body += chunk
                self.changed.notify_all()
            pending += re.sub(rb"\s", b"", chunk)
            whole = len(pending) - len(pending) % 4
            try:
                decoded += base64.b64decode(pending[:whole])
                pending = pending[whole:]
            except ValueError:
                pending = b""   # not base64: recorded, not answered
            while b"\r\n\r\n" in decoded:
                request, decoded = decoded.split(b"\r\n\r\n", 1)
                self._answer(cookie, request.decode("latin-1"))
            self.reading_posts.wait()
            try:
                chunk = leg.connection.recv(65536)
            except OSError:
                return
            if not chunk:
                return

    def _answer(self, cookie, request):
        cseq = re.search(r"(?im)^CSeq:\s*(\d+)", request)
        method = request.split(" ", 1)[0]
        answer = (f"RTSP/1.0 200 OK\r\nCSeq: {cseq.group(1) if cseq else 0}\r\n"
                  f"X-Method: {method}\r\n\r\n").encode()
        get = self.gets.get(cookie)
        if get:
            get.connection.sendall(answer)
