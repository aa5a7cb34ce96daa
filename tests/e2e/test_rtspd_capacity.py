"""rtspd at capacity: past --max-sessions (by default what its CPUs carry,
said at start) a new session is answered 453 and the sessions admitted go
on; what clients can make repeat (connections closing, failed accepts) is
logged at most once a second with a count of what was held back, and a
listener that cannot accept rests instead of spinning."""

import os
import re
import socket
import time
import unittest

from device import GUARD_SECONDS
from process_usage import cpu_seconds
from replay_stream import RTSPD, ReplayTestCase
from rtsp_client import RtspConnection, setup_tcp

QUERY = "onvifreplayid=Recording-1&onvifreplayext=1&streamtype=unicast&session_timeout=60"
TRANSPORT = {"Transport": "RTP/AVP/TCP;unicast;interleaved=0-1"}
# Sessions of the one CPU the default case is pinned to: half of it at 1 %
# of a CPU per session.
SESSIONS_PER_CPU = 50


class CapacityCase(ReplayTestCase):

    def viewer(self, user="viewer"):
        connection = RtspConnection("127.0.0.1", self.rtspd.port, user, self.root.passwords[user])
        self.addCleanup(connection.close)
        return connection

    def uri(self):
        return self.rtspd.uri(QUERY)

    def held_back(self, line_pattern):
        """How many lines matched line_pattern in the log, and how many they
        said were held back."""
        lines = re.findall(line_pattern + r"(?: \((\d+) more held back\))?$", self.rtspd.stderr_text(),
                           re.MULTILINE)
        return len(lines), sum(int(count or 0) for count in lines)


class SessionAdmission(CapacityCase):
    """--max-sessions 3: a fourth session, whoever asks, is refused with 453;
    the three stream on, and an ended one makes room."""

    def rtspd_arguments(self):
        return ("--max-sessions", "3")

    def test_sessions_past_the_bound_are_refused_and_the_admitted_stream_on(self):
        self.wait_for_log(r"streaming at most 3 sessions at once \(--max-sessions\)")
        admitted = [self.viewer(user) for user in ("viewer", "viewer", "operator")]
        for connection in admitted:
            self.assertEqual(setup_tcp(connection, self.uri()).status, 200)
            self.assertEqual(connection.request("PLAY", self.uri()).status, 200)
        for user in ("viewer", "operator", "admin"):
            with self.subTest(refused=user):
                newcomer = self.viewer(user)
                refused = setup_tcp(newcomer, self.uri())
                self.assertEqual(refused.status, 453)
                self.assertIsNone(refused.header("Session"))
                # The connection stays usable: only the session was refused.
                self.assertEqual(newcomer.request("OPTIONS", self.uri()).status, 200)
        self.wait_for_log(r"127\.0\.0\.1: new session refused \(453\), 3 held")
        # A second stream of a session held is no new session.
        self.assertEqual(admitted[0].request("PAUSE", self.uri()).status, 200)
        self.assertEqual(admitted[0].request("SETUP", self.uri() + "/stream=0", TRANSPORT).status, 200)
        self.assertEqual(admitted[0].request("PLAY", self.uri()).status, 200)
        for connection in admitted:
            for _ in range(20):
                self.assertTrue(connection.read_packet())
        self.assertEqual(admitted[1].request("TEARDOWN", self.uri()).status, 200)
        later = self.viewer("admin")
        self.assertEqual(setup_tcp(later, self.uri()).status, 200)
        self.assertEqual(later.request("PLAY", self.uri()).status, 200)
        self.assertTrue(later.read_packet())


class DefaultSessionBound(CapacityCase):
    """Without --max-sessions the bound is what the CPUs rtspd may run on
    carry, and the start says so."""

    def rtspd_prefix(self):
        return ("taskset", "--cpu-list", str(min(os.sched_getaffinity(0))))

    def test_the_bound_follows_the_cpus_and_is_said_at_start(self):
        self.wait_for_log(r"streaming at most \d+ sessions")
        said = re.search(r"streaming at most (\d+) sessions at once \((\d+) CPUs at about ([\d.]+)% of one per session",
                         self.rtspd.stderr_text())
        self.assertIsNotNone(said, self.rtspd.stderr_text())
        self.assertEqual((int(said.group(1)), int(said.group(2))), (SESSIONS_PER_CPU, 1))
        connection = self.viewer()
        self.assertEqual(setup_tcp(connection, self.uri()).status, 200)


class QuietLog(CapacityCase):
    """2,000 connections that open and close without a word leave a few
    lines, which account for every one of them."""

    CONNECTIONS = 2000
    AT_ONCE = 50
    # The start, a line a second while they come, and the one that closes
    # the count: generous for a loaded machine.
    MOST_LINES = 40

    def test_silent_connections_leave_a_short_log_that_counts_them(self):
        for wave in range(self.CONNECTIONS // self.AT_ONCE):
            # Each from its own address: no address reaches its share.
            held = [socket.create_connection(("127.0.0.1", self.rtspd.port), timeout=GUARD_SECONDS,
                                             source_address=(f"127.0.{1 + wave % 4}.{1 + number}", 0))
                    for number in range(self.AT_ONCE)]
            for connection in held:
                connection.close()
        # A second later the next one is written, with the count held back.
        time.sleep(1.5)
        socket.create_connection(("127.0.0.1", self.rtspd.port), timeout=GUARD_SECONDS).close()
        closed = r"^\S+ \S+: (?:\S+: )?127\.0\.\d+\.\d+: connection closed"
        deadline = time.monotonic() + GUARD_SECONDS
        while time.monotonic() < deadline and sum(self.held_back(closed)) < self.CONNECTIONS + 1:
            time.sleep(0.1)
        lines, held_back = self.held_back(closed)
        self.assertEqual(lines + held_back, self.CONNECTIONS + 1, self.rtspd.stderr_text())
        self.assertGreater(held_back, 0)
        log = self.rtspd.stderr_text()
        self.assertLess(len(log.splitlines()), self.MOST_LINES, log)


def checks_types_through_pipes(program):
    """UndefinedBehaviorSanitizer's vptr check proves memory readable through a
    pipe: with no descriptor left it reports every object it has not seen yet
    as invalid and ends the process."""
    with open(program, "rb") as binary:
        return b"__ubsan_handle_dynamic_type_cache_miss" in binary.read()


@unittest.skipIf(checks_types_through_pipes(RTSPD), "the sanitizer cannot run out of descriptors")
class AcceptBackoff(CapacityCase):
    """With every descriptor taken, accepting rests between tries: the log
    holds a line a second at most, the server hardly uses the CPU, and once
    descriptors are free again newcomers are served."""

    DESCRIPTORS = 96
    CONNECTIONS = 160
    WATCH_SECONDS = 3
    # A spinning listener takes a whole CPU; resting takes next to nothing.
    MOST_CPU_SHARE = 0.25

    def rtspd_prefix(self):
        return ("prlimit", f"--nofile={self.DESCRIPTORS}", "--")

    def rtspd_arguments(self):
        return ("--max-connections", "1000", "--max-connections-per-address", "1000")

    def test_accept_failures_rest_and_are_logged_rarely(self):
        held = []
        for _ in range(self.CONNECTIONS):
            held.append(socket.create_connection(("127.0.0.1", self.rtspd.port), timeout=GUARD_SECONDS))
            self.addCleanup(held[-1].close)
        self.wait_for_log(r"accept failed, accepting again in \d+ ms")
        pid = self.rtspd.process.pid
        before, started = cpu_seconds(pid), time.monotonic()
        time.sleep(self.WATCH_SECONDS)
        used = cpu_seconds(pid) - before
        self.assertLess(used, self.MOST_CPU_SHARE * (time.monotonic() - started))
        failed = r"accept failed, accepting again in \d+ ms: .*?"
        lines, _ = self.held_back(failed)
        self.assertLessEqual(lines, 2 + self.WATCH_SECONDS + 2, self.rtspd.stderr_text())
        for connection in held:
            connection.close()
        deadline = time.monotonic() + GUARD_SECONDS
        while True:
            try:
                with RtspConnection("127.0.0.1", self.rtspd.port, "viewer",
                                    self.root.passwords["viewer"]) as newcomer:
                    self.assertEqual(newcomer.request("OPTIONS", self.uri()).status, 200)
                    break
            except (ConnectionError, OSError):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)


if __name__ == "__main__":
    unittest.main()
