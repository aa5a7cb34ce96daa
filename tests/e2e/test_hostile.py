"""A hostile client: more connections than the daemon has descriptors for."""

import selectors
import socket
import time
import unittest
import urllib.parse

from device import DeviceTestCase, client

# Bounds the wait for answers; nothing is asserted about how fast they come.
ANSWER_GUARD_SECONDS = 30


class DescriptorExhaustion(DeviceTestCase):
    """Far more connections than the descriptor limit holds: the daemon must
    refuse them at its connection limit, not run out of descriptors (its
    accept then fails over and over, and a thread spins on it)."""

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
                    if key.fileobj.recv(4096).startswith(b"HTTP/1.1 200"):
                        answered += 1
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
