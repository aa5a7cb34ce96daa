"""Connection slots under attack and across threads: slow and silent
connections from many addresses give way to new clients, the limits hold
exactly over all the threads of a listener, and connections spread over the
threads. Every count here is of answers, never of times."""

import re
import resource
import socket
import ssl
import tempfile
import threading
import time
import unittest
import urllib.parse

from device import Daemon, DeviceTestCase, client
from test_http import WAIT_SECONDS, Reader, capabilities_envelope, post, post_head, received_end
from test_tls import make_certificate

LOG_COUNTS = re.compile(r"http: (\S+) served connections per thread: ([\d ]+); (\d+) closed to make room, "
                        r"(\d+) past a deadline, (\d+) refused")


def connection_counts(log):
    """Per listener URL: the connections each thread served, and how many were closed to make room."""
    return {match.group(1): ([int(n) for n in match.group(2).split()], int(match.group(3)))
            for match in LOG_COUNTS.finditer(log)}


def raise_open_files(wanted):
    """Raises this process's descriptor limit to wanted; False when the hard limit is lower."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft >= wanted:
        return True
    if hard != resource.RLIM_INFINITY and hard < wanted:
        return False
    resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
    return True


def open_from(source, address):
    """A raw connection from the loopback address source; None when the daemon is not taking any."""
    connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    connection.settimeout(WAIT_SECONDS)
    try:
        connection.bind((source, 0))
        connection.connect(address)
    except OSError:
        connection.close()
        return None
    return connection


def host_port(url):
    parts = urllib.parse.urlsplit(url)
    return parts.hostname, parts.port


class Trickle:
    """Sends the next byte of each connection's data to every connection every
    half second, until stopped or the data runs out (bounded either way)."""

    INTERVAL_SECONDS = 0.5

    def __init__(self, connections, data):
        self.connections, self.data = connections, data
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def run(self):
        for byte in self.data:
            if self.stopped.wait(self.INTERVAL_SECONDS):
                return
            for connection in self.connections:
                try:
                    connection.send(bytes([byte]))
                except OSError:
                    pass  # closed to make room, as it should be

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exception):
        self.stopped.set()
        self.thread.join()


class AttackerShapes(DeviceTestCase):
    """A few hundred slow or silent connections from many addresses, more than
    the listener holds: every new client is still answered, plain and TLS."""

    LIMIT = 200
    ADDRESSES = 30
    PER_ADDRESS = 10  # under the per-address limit: the total is what they fill
    NEWCOMERS = 20

    def create_daemon(self, root):
        self.certificate, self.key = make_certificate(root.scratch)
        return Daemon(root, listen=("--listen", "127.0.0.1:0", "--listen-tls", "127.0.0.1:0",
                                    "--tls-cert", self.certificate, "--tls-key", self.key),
                      extra_args=("--max-connections", str(self.LIMIT)))

    def setUp(self):
        attackers = self.ADDRESSES * self.PER_ADDRESS
        # This process holds the attackers; the daemon holds what it keeps.
        if not raise_open_files(attackers + 256):
            self.skipTest(f"the descriptor limit cannot hold {attackers} connections")
        super().setUp()

    def tls_url(self):
        urls = [line[len("listening on "):] for line in self.daemon.stdout_lines
                if line.startswith("listening on https://")]
        return urls[0]

    def attack(self, address, opening):
        """The attackers' connections, each having sent opening."""
        connections = []
        for index in range(self.ADDRESSES * self.PER_ADDRESS):
            connection = open_from(f"127.0.2.{1 + index % self.ADDRESSES}", address)
            if connection is None:
                continue
            self.addCleanup(connection.close)
            try:
                connection.sendall(opening)
            except OSError:
                pass  # closed to make room for a later one
            connections.append(connection)
        return connections

    def newcomers_answered(self, url, tls=None):
        answered = 0
        for _ in range(self.NEWCOMERS):
            try:
                answer = client.call(url + "/onvif/services", client.get_service_capabilities_body(),
                                     timeout=WAIT_SECONDS, tls=tls)
            except client.ClientError:
                continue
            answered += answer.status == 200
        return answered

    def test_every_new_client_is_answered_beside_slow_connections(self):
        body = capabilities_envelope()
        head = post_head(len(body), extra="X-Padding: " + "p" * 100 + "\r\n")
        tls = client.tls_context(self.certificate)
        shapes = {
            # name: listener, what each sends at once, what it trickles after
            "idle": ("http", b"", b""),
            "trickling head": ("http", head[:5], head[5:]),
            "trickling body": ("http", head + body[:5], body[5:]),
            "silent TLS": ("https", b"", b""),
            "trickling TLS handshake": ("https", b"\x16\x03\x01", b"\x02\x00" + b"\x01" * 60),
        }
        for name, (scheme, opening, trickled) in shapes.items():
            with self.subTest(shape=name):
                url = self.tls_url() if scheme == "https" else self.daemon.base_url
                attackers = self.attack(host_port(url), opening)
                with Trickle(attackers, trickled):
                    answered = self.newcomers_answered(url, tls if scheme == "https" else None)
                self.assertEqual(answered, self.NEWCOMERS)
                for connection in attackers:
                    connection.close()
        self.stop_daemon()
        counts = connection_counts(self.daemon.stderr_text())
        for url in (self.daemon.base_url, self.tls_url()):
            _, made_room = counts[url]
            self.assertGreater(made_room, 0, f"{url}: no connection was closed to make room")


class LimitsAcrossThreads(DeviceTestCase):
    """One listener's limits are the listener's, whichever thread holds a connection."""

    THREADS = 4
    LIMIT = 10

    def daemon_arguments(self):
        # The idle timeout stays out of it: only making room may close a
        # connection here, however slowly the machine runs the test.
        return ("--threads", str(self.THREADS), "--max-connections", str(self.LIMIT), "--idle-timeout", "300")

    def test_the_total_holds_exactly_and_newcomers_take_the_longest_waiting_slots(self):
        address = host_port(self.daemon.base_url)
        first = [open_from(f"127.0.3.{1 + index}", address) for index in range(self.LIMIT)]
        # A connection whose request is answered is in its thread: all of them are in.
        # An answer may reach us before its thread counts it sent, and until then
        # the connection is owed its answer and cannot give way. The thread reads
        # the next head, and asks for its body, only after: then it waits, counted.
        for connection in first:
            self.addCleanup(connection.close)
            connection.sendall(post())
            reader = Reader(connection)
            self.assertEqual(reader.next().status, 200)
            connection.sendall(post_head(100, extra="Expect: 100-continue\r\n"))
            self.assertEqual(reader.next().status, 100)
        later = []
        # One at a time: each arrives when the ones before are long answered.
        for index in range(self.LIMIT):
            connection = open_from(f"127.0.4.{1 + index}", address)
            later.append(connection)
            self.addCleanup(connection.close)
            connection.sendall(post())
            answer = Reader(connection).next()
            self.assertIsNotNone(answer)
            self.assertEqual(answer.status, 200)
        # Each newcomer took the slot of one that had waited longer.
        deadline = time.monotonic() + WAIT_SECONDS
        while not all(received_end(c) for c in first) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual([received_end(c) for c in first], [True] * self.LIMIT)
        self.assertEqual([received_end(c) for c in later], [False] * self.LIMIT)


class SpreadOverThreads(DeviceTestCase):

    THREADS = 4
    CONNECTIONS = 64

    def daemon_arguments(self):
        return ("--threads", str(self.THREADS))

    def test_every_thread_serves_connections(self):
        address = host_port(self.daemon.base_url)
        for index in range(self.CONNECTIONS):
            # Held open, so that each request is a new connection; two
            # addresses keep under the per-address limit.
            connection = open_from(f"127.0.5.{1 + index % 2}", address)
            self.addCleanup(connection.close)
            connection.sendall(post())
            self.assertEqual(Reader(connection).next().status, 200)
        self.stop_daemon()
        per_thread, _ = connection_counts(self.daemon.stderr_text())[self.daemon.base_url]
        self.assertEqual(len(per_thread), self.THREADS)
        self.assertEqual(sum(per_thread), self.CONNECTIONS)
        # Each new connection goes to the thread with the fewest.
        self.assertLessEqual(max(per_thread) - min(per_thread), 1, per_thread)


class FirstDeadlines(DeviceTestCase):
    """A new connection owes its first byte, then its whole head, within seconds."""

    def daemon_arguments(self):
        return ("--first-byte-timeout", "1", "--head-timeout", "1")

    def test_silence_and_a_trickling_head_are_cut_off(self):
        address = host_port(self.daemon.base_url)
        silent = open_from("127.0.0.1", address)
        trickling = open_from("127.0.0.1", address)
        for connection in (silent, trickling):
            self.addCleanup(connection.close)
        trickling.sendall(b"P")
        cut = set()
        deadline = time.monotonic() + WAIT_SECONDS
        with Trickle([trickling], post_head(10)[1:]):
            while len(cut) < 2 and time.monotonic() < deadline:
                cut |= {name for name, c in (("silent", silent), ("trickling", trickling)) if received_end(c)}
                time.sleep(0.1)
        self.assertEqual(cut, {"silent", "trickling"})
        self.assertAnswered(self.daemon.call(client.get_service_capabilities_body()))
        self.stop_daemon()
        match = LOG_COUNTS.search(self.daemon.stderr_text())
        self.assertEqual(int(match.group(4)), 2)


class ConnectionMemory(DeviceTestCase):
    """The head shares a small per-connection memory: long credentials fit,
    a head past it is refused cleanly."""

    def test_long_heads_fit_or_are_refused_with_431(self):
        digest = ('Digest username="' + "u" * 200 + '", realm="' + "r" * 100 + '", nonce="' + "n" * 400 +
                  '", uri="/onvif/services", response="' + "0" * 64 + '", qop=auth, nc=00000001, cnonce="' +
                  "c" * 64 + '", algorithm=SHA-256')
        cases = {
            # The operation needs no credentials: the head was read whole.
            "a long Digest Authorization": (f"Authorization: {digest}\r\n", (200,)),
            "a head past the connection memory": ("X-Big: " + "a" * 9000 + "\r\n", (431,)),
        }
        address = host_port(self.daemon.base_url)
        for name, (extra, statuses) in cases.items():
            with self.subTest(case=name):
                connection = open_from("127.0.0.1", address)
                self.addCleanup(connection.close)
                connection.sendall(post(extra=extra))
                answer = Reader(connection).next()
                self.assertIsNotNone(answer)
                self.assertIn(answer.status, statuses)
        self.assertAnswered(self.daemon.call(client.get_service_capabilities_body()))


if __name__ == "__main__":
    unittest.main()
