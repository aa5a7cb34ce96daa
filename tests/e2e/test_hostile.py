"""A hostile client: requests whose framing a proxy could read otherwise,
bodies gSOAP would read as something other than an envelope, and more
connections than the daemon has descriptors for."""

import selectors
import socket
import time
import unittest
import urllib.parse

from device import DeviceTestCase, client

WELL_FORMED = ["env:Sender", "ter:WellFormed"]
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
