"""The HTTP side of the daemon: framing, refusals, limits, deadlines, slow
clients, stopping and hostile requests, spoken byte by byte over raw sockets."""

import re
import select
import signal
import socket
import threading
import time
import unittest

from device import GUARD_SECONDS, DeviceTestCase, client

SOAP_11_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
BODY_LIMIT = 65536  # the daemon's default --max-body
# Bounds waits for something that must happen; nothing is asserted about speed.
WAIT_SECONDS = 20


def capabilities_envelope():
    return client.envelope(client.get_service_capabilities_body())


def post_head(length=None, path="/onvif/services", version="HTTP/1.1", extra=""):
    """The head of a POST, with a Content-Length unless length is None."""
    framing = "" if length is None else f"Content-Length: {length}\r\n"
    return (f"POST {path} {version}\r\nHost: device\r\n"
            f"Content-Type: application/soap+xml; charset=utf-8\r\n{extra}{framing}\r\n").encode()


def post(body=None, **head):
    body = capabilities_envelope() if body is None else body
    return post_head(len(body), **head) + body


def chunked(body, pieces=3):
    """body in Transfer-Encoding: chunked, cut in a few chunks."""
    size = max(1, -(-len(body) // pieces))
    chunks = [body[at:at + size] for at in range(0, len(body), size)]
    return b"".join(b"%x\r\n%s\r\n" % (len(chunk), chunk) for chunk in chunks) + b"0\r\n\r\n"


def chunked_post(body):
    return post_head(extra="Transfer-Encoding: chunked\r\n") + chunked(body)


class Response:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def header(self, name):
        return self.headers.get(name.lower())


class Reader:
    """Reads HTTP responses off a raw connection, one at a time."""

    def __init__(self, connection):
        self.connection = connection
        self.pending = b""
        self.ended = False

    def _fill(self, deadline):
        remaining = deadline - time.monotonic()
        if self.ended or remaining <= 0:
            return False
        self.connection.settimeout(remaining)
        try:
            data = self.connection.recv(65536)
        except socket.timeout:
            return False
        except (ConnectionResetError, BrokenPipeError):
            data = b""
        if not data:
            self.ended = True
            return False
        self.pending += data
        return True

    def next(self, seconds=WAIT_SECONDS):
        """The next response, or None when the connection ends or none comes in time."""
        deadline = time.monotonic() + seconds
        while b"\r\n\r\n" not in self.pending:
            if not self._fill(deadline):
                return None
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        match = re.match(r"HTTP/1\.[01] (\d{3}) ", lines[0] + " ")
        if not match:
            raise AssertionError(f"not an HTTP response: {head[:200]!r}")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        status = int(match.group(1))
        length = 0 if status < 200 else int(headers.get("content-length", "0"))
        while len(self.pending) < length:
            if not self._fill(deadline):
                return None
        body, self.pending = self.pending[:length], self.pending[length:]
        return Response(status, headers, body)

    def ends(self, seconds=WAIT_SECONDS):
        """Whether the connection ends (no further response) within seconds."""
        deadline = time.monotonic() + seconds
        while not self.ended:
            if self.pending or not self._fill(deadline):
                return self.ended and not self.pending
        return not self.pending

    def quiet(self, seconds=1.0):
        """Whether nothing more arrives within seconds (the end counts as nothing)."""
        if self.pending:
            return False
        return not self._fill(time.monotonic() + seconds)


def received_end(connection):
    """Whether the peer has ended (or reset) the connection, without waiting."""
    if not select.select([connection], [], [], 0)[0]:
        return False
    try:
        return connection.recv(1, socket.MSG_PEEK) == b""
    except (ConnectionResetError, BrokenPipeError):
        return True


class HttpTestCase(DeviceTestCase):

    def address(self):
        host, port = self.daemon.base_url[len("http://"):].rsplit(":", 1)
        return host, int(port)

    def connect(self, source=None):
        """A raw connection, from source (a loopback address) when given."""
        connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(connection.close)
        connection.settimeout(WAIT_SECONDS)
        if source:
            connection.bind((source, 0))
        connection.connect(self.address())
        return connection

    def exchange(self, data):
        """Sends data on a new connection; its reader."""
        connection = self.connect()
        connection.sendall(data)
        return Reader(connection)

    def assertStillServing(self):
        answer = self.exchange(post()).next()
        self.assertIsNotNone(answer, "a new client got no answer")
        self.assertEqual(answer.status, 200)
        self.assertIn(b"GetServiceCapabilitiesResponse", answer.body)


class Framing(HttpTestCase):
    """How requests are delimited on a connection."""

    def test_keep_alive_and_pipelined_requests_are_answered_in_order(self):
        good = capabilities_envelope()
        unknown = client.envelope(f'<trp:DeleteReplay xmlns:trp="{client.TRP}"/>')
        connection = self.connect()
        reader = Reader(connection)
        for body, status in ((good, 200), (unknown, 500), (good, 200)):
            connection.sendall(post(body))
            self.assertEqual(reader.next().status, status)
        # Three at once: each answered, in the order sent.
        connection.sendall(post(unknown) + post(good) + post(unknown))
        self.assertEqual([reader.next().status for _ in range(3)], [500, 200, 500])
        self.assertTrue(reader.quiet())

    def test_chunked_body_is_answered(self):
        answer = self.exchange(chunked_post(capabilities_envelope())).next()
        self.assertEqual(answer.status, 200)
        self.assertIn(b"GetServiceCapabilitiesResponse", answer.body)

    def test_expect_100_continue_gets_100_then_the_answer(self):
        body = capabilities_envelope()
        connection = self.connect()
        connection.sendall(post_head(len(body), extra="Expect: 100-continue\r\n"))
        reader = Reader(connection)
        self.assertEqual(reader.next().status, 100)
        connection.sendall(body)
        self.assertEqual(reader.next().status, 200)

    def test_http_10_is_answered_and_closed_unless_kept_alive(self):
        for extra, closes in (("", True), ("Connection: keep-alive\r\n", False)):
            with self.subTest(extra=extra):
                reader = self.exchange(post(version="HTTP/1.0", extra=extra))
                answer = reader.next()
                self.assertEqual(answer.status, 200)
                self.assertIn(b"GetServiceCapabilitiesResponse", answer.body)
                if closes:
                    self.assertTrue(reader.ends())
                else:
                    self.assertTrue(reader.quiet())


class FirstRequests(HttpTestCase):
    """A new daemon's first requests, read on its threads at once: the first
    use of a parser's shared state from several threads is where a fault
    shows, so each round starts a new daemon."""

    ROUNDS = 40

    def test_requests_arriving_together_are_all_answered(self):
        for round_number in range(self.ROUNDS):
            if round_number:
                self.stop_daemon()
                self.daemon = self.create_daemon(self.root)
                self.daemon.start()
            # The connections spread over the threads before any request is
            # sent, then one request on each, as close together as they go.
            connections = [self.connect() for _ in range(16)]
            for connection in connections:
                connection.sendall(post())
            statuses = []
            for connection in connections:
                answer = Reader(connection).next()
                statuses.append(answer.status if answer else None)
            self.assertEqual(statuses, [200] * len(connections), f"daemon {round_number + 1}")


class Refusals(HttpTestCase):
    """What is refused before (or instead of) being read."""

    def test_refused_before_the_body(self):
        # The head promises a body that never comes: the refusal must not wait for it.
        cases = {
            "unknown path": (post_head(10 * BODY_LIMIT, path="/onvif/unknown"), 404, None),
            "GET": (b"GET /onvif/services HTTP/1.1\r\nHost: device\r\n\r\n", 405, "POST"),
            "PUT": (post_head(100).replace(b"POST", b"PUT", 1), 405, "POST"),
            "declared too large": (post_head(BODY_LIMIT + 1), 413, None),
            "declared far too large": (post_head(10 ** 12), 413, None),
        }
        for name, (data, status, allow) in cases.items():
            with self.subTest(case=name):
                answer = self.exchange(data).next()
                self.assertIsNotNone(answer, "no answer came")
                self.assertEqual(answer.status, status)
                self.assertEqual(answer.header("Allow"), allow)
        self.assertStillServing()

    def test_chunked_body_over_the_limit_is_refused(self):
        body = b"<a>" + b" " * BODY_LIMIT + b"</a>"
        reader = self.exchange(chunked_post(body))
        self.assertEqual(reader.next().status, 413)
        self.assertStillServing()

    def test_body_of_exactly_the_limit_is_read(self):
        envelope = capabilities_envelope()
        declaration, rest = envelope.split(b"?>", 1)
        padded = declaration + b"?>" + b" " * (BODY_LIMIT - len(envelope)) + rest
        self.assertEqual(len(padded), BODY_LIMIT)
        for name, data in (("Content-Length", post(padded)), ("chunked", chunked_post(padded))):
            with self.subTest(framing=name):
                answer = self.exchange(data).next()
                self.assertEqual(answer.status, 200)
                self.assertIn(b"GetServiceCapabilitiesResponse", answer.body)


class SoapVersions(HttpTestCase):

    def test_answer_is_in_the_version_of_the_request(self):
        soap_12 = capabilities_envelope()
        soap_11 = soap_12.replace(client.SOAP_ENV.encode(), SOAP_11_ENV.encode())
        unknown_11 = soap_11.replace(b"GetServiceCapabilities", b"DeleteReplay")
        cases = [
            ("1.1", soap_11, 200, SOAP_11_ENV, "text/xml"),
            ("1.2", soap_12, 200, client.SOAP_ENV, "application/soap+xml"),
            ("1.1 fault", unknown_11, 500, SOAP_11_ENV, "text/xml"),
            ("not XML after 1.1", b"\xff\xfe", 400, client.SOAP_ENV, "application/soap+xml"),
        ]
        # The same connection, so that each request meets what the one before left.
        connection = self.connect()
        reader = Reader(connection)
        for name, body, status, namespace, content_type in cases:
            with self.subTest(case=name):
                connection.sendall(post(body))
                answer = reader.next()
                self.assertEqual(answer.status, status)
                self.assertEqual(answer.header("Content-Type").split(";")[0], content_type)
                self.assertIn(f'xmlns:SOAP-ENV="{namespace}"'.encode(), answer.body)


class Hostile(HttpTestCase):
    """Requests meant to confuse the parser: refused or answered once, never
    split into two, and the daemon serves on."""

    def test_request_smuggling_shapes_are_never_served_as_two_requests(self):
        envelope = capabilities_envelope()
        smuggled = post()
        cases = {
            "length and chunked": post_head(len(chunked(envelope)) + len(smuggled),
                                            extra="Transfer-Encoding: chunked\r\n")
                                  + chunked(envelope) + smuggled,
            "two lengths, short first": post_head(len(envelope) + len(smuggled),
                                                  extra=f"Content-Length: {len(envelope)}\r\n")
                                        + envelope + smuggled,
            "two lengths, long first": post_head(len(envelope),
                                                 extra=f"Content-Length: {len(envelope) + len(smuggled)}\r\n")
                                       + envelope + smuggled,
            "obs-fold": post_head(len(envelope), extra="X-Folded: a\r\n Content-Length: 0\r\n")
                        + envelope,
        }
        for name, data in cases.items():
            with self.subTest(case=name):
                reader = self.exchange(data)
                first = reader.next()
                if first is not None:
                    self.assertIn(first.status, (200, 400))
                    self.assertTrue(reader.quiet(), "a second request was served")
                self.assertStillServing()

    def test_malformed_heads_are_refused(self):
        cases = {
            "header line over the connection memory": post(extra="X-Big: " + "a" * 40000 + "\r\n"),
            "NUL in the request line": b"POST /onvif/ser\0vices HTTP/1.1\r\nHost: d\r\n"
                                       b"Content-Length: 0\r\n\r\n",
            "no version": b"POST /onvif/services\r\n\r\n",
            "bad length": post_head(extra="Content-Length: 12abc\r\n") + b"x" * 12,
        }
        for name, data in cases.items():
            with self.subTest(case=name):
                answer = self.exchange(data).next()
                # Refused, or the connection closed: never served.
                if answer is not None:
                    self.assertGreaterEqual(answer.status, 400)
                self.assertStillServing()


class SlowClientsOnOneThread(HttpTestCase):
    """Clients that send little or nothing hold connections, never the thread."""

    def daemon_arguments(self):
        return ("--threads", "1")

    def test_a_new_client_is_answered_beside_slow_ones(self):
        for _ in range(5):
            self.connect()
        half_sent = self.connect()
        body = capabilities_envelope()
        half_sent.sendall(post_head(len(body)) + body[:len(body) // 2])
        trickling = self.connect()
        stop = threading.Event()

        def trickle():
            for byte in post_head(len(body)):
                if stop.wait(0.2):
                    return
                try:
                    trickling.send(bytes([byte]))
                except OSError:
                    return

        thread = threading.Thread(target=trickle)
        thread.start()
        try:
            time.sleep(1)  # the trickle is under way
            answer = self.exchange(post()).next(10)
        finally:
            stop.set()
            thread.join()
        self.assertIsNotNone(answer, "the slow clients held the thread")
        self.assertEqual(answer.status, 200)


class ManyClients(HttpTestCase):
    """On the default connection limits, floods from some addresses leave
    others served."""

    def daemon_arguments(self):
        # The idle flood connections would otherwise be closed 3 s after
        # opening, as they should be: the counts below would then depend on
        # how fast this machine opens 600 connections.
        return ("--first-byte-timeout", "120", "--head-timeout", "120", "--idle-timeout", "120")

    def test_floods_from_four_addresses_leave_a_new_client_answered(self):
        body = capabilities_envelope()
        floods = {source: [] for source in ("127.0.0.2", "127.0.0.3", "127.0.0.4")}
        for index in range(200):
            source = list(floods)[index % 3]
            connection = self.connect(source)
            # Idle, half a head, or half a body.
            kind = index % 3
            try:
                if kind == 1:
                    connection.sendall(post_head(len(body))[:20])
                elif kind == 2:
                    connection.sendall(post_head(len(body)) + body[:40])
            except OSError:
                pass  # refused over the per-address limit already
            floods[source].append(connection)
        attempts = 0
        for _ in range(400):
            try:
                self.connect("127.0.0.5")
                attempts += 1
            except OSError:
                pass
        self.assertGreater(attempts, 0)
        self.assertStillServing()
        # Past the per-address limit connections are closed as they are taken.
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            open_counts = {source: sum(not received_end(c) for c in connections)
                           for source, connections in floods.items()}
            if max(open_counts.values()) <= 32 or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        for source, count in open_counts.items():
            self.assertLessEqual(count, 32, source)
            self.assertGreater(count, 0, source)


class PerAddressLimit(HttpTestCase):

    def daemon_arguments(self):
        return ("--max-connections-per-address", "4")

    def test_at_most_the_limit_stays_open_per_address(self):
        connections = [self.connect() for _ in range(8)]
        served = 0
        for connection in connections:
            try:
                connection.sendall(post())
            except OSError:
                continue
            answer = Reader(connection).next()
            served += answer is not None and answer.status == 200
        self.assertEqual(served, 4)
        # Another address is not held back by this one's connections.
        other = self.connect("127.0.0.2")
        other.sendall(post())
        self.assertEqual(Reader(other).next().status, 200)


class RequestDeadline(HttpTestCase):

    def daemon_arguments(self):
        return ("--request-timeout", "2")

    def test_a_trickling_head_is_cut_off(self):
        head = post_head(100, extra="X-Padding: " + "p" * 200 + "\r\n")
        connection = self.connect()
        sent = 0
        ended = False
        # A byte every half second: about two minutes for the whole head,
        # far more than the deadline and the bound here.
        for byte in head[:2 * WAIT_SECONDS]:
            try:
                connection.send(bytes([byte]))
            except OSError:
                ended = True
                break
            sent += 1
            if select.select([connection], [], [], 0.5)[0]:
                ended = received_end(connection) or Reader(connection).ends()
                break
        self.assertTrue(ended, f"still open after {sent} bytes")
        self.assertLess(sent, len(head))
        self.assertStillServing()

    def test_a_whole_request_is_answered_after_a_slow_start(self):
        # Idle for less than the deadline, then a whole request: answered.
        connection = self.connect()
        time.sleep(0.5)
        connection.sendall(post())
        self.assertEqual(Reader(connection).next().status, 200)


class IdleTimeout(HttpTestCase):

    def daemon_arguments(self):
        return ("--idle-timeout", "1")

    def test_idle_connections_are_closed(self):
        answered = self.connect()
        answered.sendall(post())
        reader = Reader(answered)
        self.assertEqual(reader.next().status, 200)
        never_spoke = Reader(self.connect())
        self.assertTrue(reader.ends(), "an idle keep-alive connection stayed open")
        self.assertTrue(never_spoke.ends(), "a connection without a request stayed open")


class Stopping(HttpTestCase):

    def test_requests_received_are_answered_and_the_daemon_exits_0(self):
        idle = self.connect()
        half_sent = self.connect()
        half_sent.sendall(post_head(1000) + b"<x")
        readers = []
        for _ in range(3):
            connection = self.connect()
            reader = Reader(connection)
            # A first answer: the daemon has taken the connection.
            connection.sendall(post())
            self.assertEqual(reader.next().status, 200)
            connection.sendall(post())
            readers.append(reader)
        self.daemon.process.send_signal(signal.SIGTERM)
        for reader in readers:
            answer = reader.next()
            self.assertIsNotNone(answer, "a request received went unanswered")
            self.assertEqual(answer.status, 200)
        self.assertEqual(self.daemon.process.wait(timeout=GUARD_SECONDS), 0)
        self.assertTrue(Reader(idle).ends())


if __name__ == "__main__":
    unittest.main()
