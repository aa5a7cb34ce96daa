"""What a viewer sends on a session's connection cannot abort rtspd for
everyone: a SETUP that would switch a streaming session to another lower
transport is refused (461), interleaved data on channels the session has not
set up is dropped, on direct connections and through wsd's tunnel relay; the
server stays up and the next viewer plays. A fatal error, should one still
happen, is logged with the request that led to it, never a credential."""

import os
import random
import signal
import unittest

from replay_stream import ReplayTestCase
from rtsp_client import setup_tcp

QUERY = "onvifreplayid=Recording-1&onvifreplayext=1&streamtype=unicast&session_timeout=60"
UDP = "RTP/AVP;unicast;client_port=40000-40001"
TCP_OTHER_CHANNELS = "RTP/AVP/TCP;unicast;interleaved=2-3"
# Interleaved frames: (channel, length). The session sets up 0-1 only.
# Viewers that close their connections as rtspd stops, and how often.
VIEWERS_AT_STOP = 6
STOP_ROUNDS = 10
FRAMES = [(0, 0), (1, 1), (1, 2), (2, 12), (3, 1400), (7, 100), (200, 65535), (255, 2)]


def frame(channel, length, rng):
    return b"$" + bytes([channel]) + length.to_bytes(2, "big") + rng.randbytes(length)


class RtspdTransports(ReplayTestCase):

    def direct(self):
        return self.direct_viewer(QUERY)

    def tunnelled(self):
        return self.tunnelled_viewer(QUERY)

    def playing(self, open_connection):
        connection, uri = open_connection()
        self.assertEqual(setup_tcp(connection, uri).status, 200)
        self.assertEqual(connection.request("PLAY", uri + "/").status, 200)
        connection.read_packet()
        return connection, uri

    def assert_next_viewer_plays(self):
        self.assertIsNone(self.rtspd.process.poll(), f"rtspd ended:\n{self.rtspd.stderr_text()}")
        connection, uri = self.playing(self.direct)
        for _ in range(10):
            self.assertEqual(connection.read_packet()[1] & 0x7f, 96)

    def test_a_second_setup_may_not_change_the_transport_of_a_playing_session(self):
        cases = [
            ("direct, TCP then UDP", self.direct, UDP, 461),
            ("tunnelled, TCP then UDP", self.tunnelled, UDP, 461),
            # The same family on other channels is the library's to judge.
            ("direct, TCP then TCP", self.direct, TCP_OTHER_CHANNELS, 200),
        ]
        for name, open_connection, transport, status in cases:
            with self.subTest(name):
                connection, uri = self.playing(open_connection)
                answer = connection.request("SETUP", uri + "/stream=0", {"Transport": transport})
                self.assertEqual(answer.status, status)
                # Long enough for RTP to flow with the transport it kept.
                for _ in range(25):
                    connection.read_packet()
                self.assertEqual(connection.request("TEARDOWN", uri + "/").status, 200)
                self.assert_next_viewer_plays()
        self.assertIn("SETUP into session", self.rtspd.stderr_text())

    def test_a_session_set_up_over_udp_is_not_switched_to_tcp(self):
        connection, uri = self.direct()
        described = connection.request("DESCRIBE", uri)
        self.assertEqual(described.status, 200)
        self.assertEqual(connection.request("SETUP", uri + "/stream=0", {"Transport": UDP}).status, 200)
        self.assertEqual(connection.request("PLAY", uri + "/").status, 200)
        answer = connection.request("SETUP", uri + "/stream=0",
                                    {"Transport": "RTP/AVP/TCP;unicast;interleaved=0-1"})
        self.assertEqual(answer.status, 461)
        self.assertEqual(connection.request("TEARDOWN", uri + "/").status, 200)
        self.assert_next_viewer_plays()

    def test_interleaved_data_on_channels_not_set_up_is_dropped(self):
        rng = random.Random(25)
        steps = ["SETUP", "PLAY", "PAUSE", "TEARDOWN"]
        for name, open_connection in (("direct", self.direct), ("tunnelled", self.tunnelled)):
            for done in range(len(steps) + 1):
                stage = f"after {steps[done - 1]}" if done else "before SETUP"
                with self.subTest(connection=name, stage=stage):
                    connection, uri = open_connection()
                    for method in steps[:done]:
                        if method == "SETUP":
                            self.assertEqual(setup_tcp(connection, uri).status, 200)
                        elif method != "TEARDOWN":
                            self.assertEqual(connection.request(method, uri + "/").status, 200)
                    frames = b"".join(frame(channel, length, rng) for channel, length in FRAMES)
                    if "TEARDOWN" in steps[:done]:
                        # The server closes the connection once it answers a
                        # TEARDOWN: the data follows the request at once.
                        connection.send_raw(connection._message("TEARDOWN", uri + "/", {}) + frames)
                        self.assertEqual(connection.read_response().status, 200)
                    else:
                        connection.send_raw(frames)
                        # The connection still answers: the data went nowhere.
                        self.assertEqual(connection.request("OPTIONS", uri).status, 200)
                    connection.close()
                    self.assert_next_viewer_plays()

    def test_viewers_leaving_while_rtspd_stops_do_not_crash_it(self):
        # The library ends a closed connection's sessions in the clients'
        # thread; rtspd's stop ends them there too, never beside it.
        for _ in range(STOP_ROUNDS):
            viewers = [self.playing(self.direct)[0] for _ in range(VIEWERS_AT_STOP)]
            self.rtspd.process.send_signal(signal.SIGTERM)
            for viewer in viewers:
                viewer.close()
            self.assertEqual(self.rtspd.process.wait(timeout=30), 0, self.rtspd.stderr_text())
            self.rtspd.start()

    def test_a_stop_as_soon_as_rtspd_listens_is_clean(self):
        # Whoever started rtspd may stop it once it says it listens.
        for _ in range(STOP_ROUNDS):
            self.rtspd.process.send_signal(signal.SIGTERM)
            self.assertEqual(self.rtspd.process.wait(timeout=30), 0, self.rtspd.stderr_text())
            self.rtspd.start()
            self.rtspd.process.send_signal(signal.SIGTERM)
            self.assertEqual(self.rtspd.process.wait(timeout=30), 0, self.rtspd.stderr_text())
            self.rtspd.start()

    def test_a_fatal_error_names_the_last_request_never_credentials(self):
        connection, uri = self.playing(self.direct)
        self.assertEqual(connection.request("PAUSE", uri + "/").status, 200)
        # What the library's assertions end in: abort().
        os.kill(self.rtspd.process.pid, signal.SIGABRT)
        self.assertEqual(self.rtspd.process.wait(timeout=30), -signal.SIGABRT)
        log = self.rtspd.stderr_text()
        self.assertIn(f"rtspd: fatal error; the last request taken in: 127.0.0.1: PAUSE {uri}/", log)
        self.assertNotIn(self.root.passwords["viewer"], log)
        self.assertNotIn("response=", log)
        # The stopped server's own check of a clean exit does not apply.
        self.rtspd.start()


if __name__ == "__main__":
    unittest.main()
