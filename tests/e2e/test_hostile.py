"""A hostile client: requests whose framing a proxy could read otherwise or
the daemon cannot undo, faults and their HTTP status by the SOAP bindings,
bodies gSOAP would read as something other than an envelope, a client that
ends its side early, and more connections than the daemon has descriptors
for."""

import selectors
import socket
import time
import unittest
import urllib.parse

from device import DeviceTestCase, client

WELL_FORMED = ["env:Sender", "ter:WellFormed"]
SOAP11_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
# Bounds the wait for answers; nothing is asserted about how fast they come.
ANSWER_GUARD_SECONDS = 30


def mime_parts(envelope, before=b""):
    return (before + b"--part\r\nContent-Type: application/soap+xml\r\nContent-ID: <root>\r\n\r\n"
            + envelope + b"\r\n--part\r\nContent-Type: application/octet-stream\r\nContent-ID: <data>\r\n\r\n"
            + b"X" * 100 + b"\r\n--part--\r\n")


def read_to_end(connection):
    """Everything the daemon sends until it closes (or the guard runs out)."""
    received = b""
    try:
        while True:
            data = connection.recv(65536)
            if not data:
                break
            received += data
    except socket.timeout:
        pass
    return received


class HostileFraming(DeviceTestCase):

    def test_ambiguous_framing_is_refused_and_the_connection_closed(self):
        envelope = client.envelope(client.get_service_capabilities_body())
        following = (b"POST /onvif/services HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n"
                     % len(envelope)) + envelope
        head = b"POST /onvif/services HTTP/1.1\r\nHost: x\r\n"
        # Each is followed by a request of its own that a proxy may have read
        # as part of the body, or the body as a request.
        cases = {
            "Content-Length and Transfer-Encoding":
                head + b"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
            "a blank before the colon of Content-Length": head + b"Content-Length : 5\r\n\r\nhello",
            "a tab before the colon of Transfer-Encoding":
                head + b"Transfer-Encoding\t: chunked\r\n\r\n0\r\n\r\n",
        }
        parts = urllib.parse.urlsplit(self.daemon.base_url)
        for name, request in cases.items():
            with self.subTest(case=name):
                with socket.create_connection((parts.hostname, parts.port),
                                              timeout=ANSWER_GUARD_SECONDS) as connection:
                    connection.sendall(request + following)
                    received = read_to_end(connection)
                self.assertTrue(received.startswith(b"HTTP/1.1 400 "), received[:200])
                self.assertEqual(received.count(b"HTTP/1.1 "), 1, received[:400])
        self.assertAnswered(self.daemon.call(client.get_service_capabilities_body()))


class TransferCodings(DeviceTestCase):
    """A body framed by a coding the daemon cannot undo, or by a framing
    header it cannot read plainly, is refused at once and the connection
    closed: nothing after it is served as a request."""

    def test_framing_table(self):
        envelope = client.envelope(client.get_service_capabilities_body())
        chunked = b"%x\r\n%s\r\n0\r\n\r\n" % (len(envelope), envelope)
        head = b"POST /onvif/services HTTP/1.1\r\nHost: x\r\nContent-Type: application/soap+xml\r\n"
        following = (b"POST /onvif/services HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n"
                     % len(envelope)) + envelope
        cases = {
            "gzip": (head + b"Transfer-Encoding: gzip\r\n\r\n" + envelope, 501),
            "a name that only starts like chunked": (head + b"Transfer-Encoding: xchunked\r\n\r\n" + chunked, 501),
            "gzip before chunked": (head + b"Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked, 501),
            "chunked twice in one line": (head + b"Transfer-Encoding: chunked, chunked\r\n\r\n" + chunked, 501),
            "chunked with a parameter": (head + b"Transfer-Encoding: chunked;x=1\r\n\r\n" + chunked, 501),
            "two Transfer-Encoding lines": (head + b"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n"
                                            + chunked, 501),
            "folded Transfer-Encoding": (head + b"Transfer-Encoding:\r\n chunked\r\n\r\n" + chunked, 400),
            "folded Content-Length": (head + b"Content-Length:\r\n %d\r\n\r\n" % len(envelope) + envelope, 400),
            "a Content-Length value folded on": (head + b"Content-Length: %d\r\n\t0\r\n\r\n" % len(envelope)
                                                 + envelope, 400),
            "empty Transfer-Encoding": (head + b"Transfer-Encoding: \r\n\r\n" + chunked, 400),
            "an empty coding in the list": (head + b"Transfer-Encoding: ,chunked\r\n\r\n" + chunked, 400),
            "a coding that is no token": (head + b"Transfer-Encoding: chun\"ked\r\n\r\n" + chunked, 400),
        }
        parts = urllib.parse.urlsplit(self.daemon.base_url)
        for name, (request, status) in cases.items():
            with self.subTest(case=name):
                with socket.create_connection((parts.hostname, parts.port),
                                              timeout=ANSWER_GUARD_SECONDS) as connection:
                    connection.sendall(request + following)
                    received = read_to_end(connection)
                self.assertTrue(received.startswith(b"HTTP/1.1 %d " % status), received[:200])
                self.assertEqual(received.count(b"HTTP/1.1 "), 1, received[:400])
        # chunked in any case of letters is the one coding read.
        with socket.create_connection((parts.hostname, parts.port), timeout=ANSWER_GUARD_SECONDS) as connection:
            connection.sendall(head + b"Transfer-Encoding: Chunked\r\nConnection: close\r\n\r\n" + chunked)
            received = read_to_end(connection)
        self.assertTrue(received.startswith(b"HTTP/1.1 200 "), received[:200])
        self.assertIn(b"GetServiceCapabilitiesResponse", received)


class FaultStatus(DeviceTestCase):
    """The HTTP status of a fault follows the SOAP HTTP bindings: in SOAP 1.2
    400 for env:Sender and 500 for every other code, in SOAP 1.1 500."""

    def test_status_table(self):
        must_understand = '<x:Unknown xmlns:x="urn:example:x" e:mustUnderstand="{}"/>'
        capabilities = client.get_service_capabilities_body()

        def soap12(body, header=""):
            return (f'<e:Envelope xmlns:e="{client.SOAP_ENV}"><e:Header>{header}</e:Header>'
                    f"<e:Body>{body}</e:Body></e:Envelope>").encode()

        def soap11(body, header=""):
            return (f'<e:Envelope xmlns:e="{SOAP11_ENV}"><e:Header>{header}</e:Header>'
                    f"<e:Body>{body}</e:Body></e:Envelope>").encode()

        unknown_operation = f'<trp:DeleteReplay xmlns:trp="{client.TRP}"/>'
        mismatched = f'<trp:GetServiceCapabilities xmlns:trp="{client.TRP}"></trp:Other>'
        cases = {
            "1.2 env:MustUnderstand": (soap12(capabilities, must_understand.format("true")), 500,
                                       client.SOAP_ENV, "MustUnderstand"),
            "1.2 env:Receiver": (soap12(unknown_operation), 500, client.SOAP_ENV, "Receiver"),
            "1.2 env:Sender": (soap12(mismatched), 400, client.SOAP_ENV, "Sender"),
            "1.1 MustUnderstand": (soap11(capabilities, must_understand.format("1")), 500, SOAP11_ENV,
                                   "MustUnderstand"),
            "1.1 Server": (soap11(unknown_operation), 500, SOAP11_ENV, "Server"),
            "1.1 Client": (soap11(mismatched), 500, SOAP11_ENV, "Client"),
        }
        for name, (data, status, namespace, code) in cases.items():
            with self.subTest(case=name):
                answer = self.daemon.post(data)
                self.assertEqual(answer.status, status, answer.body)
                self.assertIn(f'"{namespace}"'.encode(), answer.body)
                self.assertIn(f":{code}<".encode(), answer.body)
        # A header the daemon need not understand leaves the answer as it was.
        self.assertAnswered(self.daemon.post(soap12(capabilities, must_understand.format("false"))))


class HalfClosedClient(DeviceTestCase):
    """A client that ends its side once its request is out is answered, and
    then the connection is closed, not held for the idle timeout."""

    def daemon_arguments(self):
        # Far beyond the guard below: only a close after the answer ends the
        # connection in time.
        return ("--idle-timeout", "600", "--request-timeout", "600")

    def test_the_connection_closes_once_answered(self):
        envelope = client.envelope(client.get_service_capabilities_body())
        request = (b"POST /onvif/services HTTP/1.1\r\nHost: x\r\nContent-Type: application/soap+xml\r\n"
                   b"Content-Length: %d\r\n\r\n" % len(envelope)) + envelope
        cut = len(request) - 10
        # The end of input together with the request, and after a pause
        # (while the daemon has begun reading the request).
        cases = {"at once": [request], "after a pause": [request[:cut], request[cut:]],
                 "after two pipelined requests": [request + request]}
        parts = urllib.parse.urlsplit(self.daemon.base_url)
        for name, pieces in cases.items():
            with self.subTest(case=name):
                with socket.create_connection((parts.hostname, parts.port),
                                              timeout=ANSWER_GUARD_SECONDS) as connection:
                    for piece in pieces:
                        connection.sendall(piece)
                        time.sleep(0.2)
                    connection.shutdown(socket.SHUT_WR)
                    started = time.monotonic()
                    received = read_to_end(connection)
                    ended = time.monotonic() - started < ANSWER_GUARD_SECONDS
                self.assertEqual(received.count(b"HTTP/1.1 200 "), b"".join(pieces).count(b"POST "),
                                 received[:200])
                self.assertTrue(ended, "the connection was held after its answer")


class HostileBodies(DeviceTestCase):

    def test_attachment_framings_are_no_envelope(self):
        envelope = client.envelope(client.get_service_capabilities_body())
        cases = {
            "MIME parts": mime_parts(envelope),
            "MIME parts after blanks": mime_parts(envelope, b" \r\n"),
            "MIME parts after a byte order mark": mime_parts(envelope, b"\xef\xbb\xbf"),
        }
        for name, data in cases.items():
            with self.subTest(case=name):
                self.assertFault(self.daemon.post(data), 400, WELL_FORMED)
        # Blanks and a byte order mark before the envelope itself are fine.
        for prefix in (b" \r\n\t", b"\xef\xbb\xbf"):
            with self.subTest(prefix=prefix):
                self.assertAnswered(self.daemon.post(prefix + envelope))


class DescriptorExhaustion(DeviceTestCase):
    """Far more connections than the descriptor limit holds: the daemon must
    keep to its connection limit (closing the longest-waiting to make room),
    not run out of descriptors (its accept then fails over and over, and a
    thread spins on it)."""

    CONNECTIONS = 100

    def daemon_prefix(self, root):
        return ("prlimit", "--nofile=64")

    def daemon_arguments(self):
        # All from one address: the per-address limit must not be what stops them.
        return ("--max-connections-per-address", str(self.CONNECTIONS))

    def open_and_ask(self):
        parts = urllib.parse.urlsplit(self.daemon.base_url)
        request = (b"POST /onvif/services HTTP/1.1\r\nHost: x\r\nContent-Type: application/soap+xml\r\n"
                   b"Content-Length: %d\r\n\r\n" % len(self.envelope)) + self.envelope
        connections = []
        for _ in range(self.CONNECTIONS):
            connection = socket.create_connection((parts.hostname, parts.port), timeout=ANSWER_GUARD_SECONDS)
            self.addCleanup(connection.close)
            connection.sendall(request)
            connections.append(connection)
        return connections

    def wait_until_answers_stop(self, connections):
        """Reads answers until none has come for a while (bounded in time)."""
        answered = 0
        with selectors.DefaultSelector() as selector:
            for connection in connections:
                selector.register(connection, selectors.EVENT_READ)
            give_up = time.monotonic() + ANSWER_GUARD_SECONDS
            while time.monotonic() < give_up:
                ready = selector.select(timeout=2)
                if not ready:
                    break
                for key, _ in ready:
                    selector.unregister(key.fileobj)
                    try:
                        if key.fileobj.recv(4096).startswith(b"HTTP/1.1 200"):
                            answered += 1
                    except ConnectionResetError:
                        pass  # closed unread to make room for a later one
        return answered

    def test_connections_beyond_the_descriptors_are_refused_not_accepted(self):
        self.envelope = client.envelope(client.get_service_capabilities_body())
        connections = self.open_and_ask()
        self.assertGreater(self.wait_until_answers_stop(connections), 0)
        for connection in connections:
            connection.close()
        self.assertAnswered(self.daemon.call(client.get_service_capabilities_body()))
        self.stop_daemon()
        self.assertNotIn("Too many open files", self.daemon.stderr_text())


if __name__ == "__main__":
    unittest.main()
