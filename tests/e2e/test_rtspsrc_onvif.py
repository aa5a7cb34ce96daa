"""GStreamer's rtspsrc, unmodified, on the replay URI: in its ONVIF mode
(which sends no Require: onvif-replay and reads the SDP's first range as a
clock range) and in its plain mode, straight to rtspd and through wsd's
tunnel. What each packet carries is read from the ONVIF extension."""

import datetime
import os
import unittest
import urllib.parse

from recording_media import FRAME_RATE
from replay_stream import RECORDING_SECONDS, START, ReplayTestCase
from rtspsrc_player import Gst, RtspsrcPlayer, ntp_position


def seconds_after_start(packet):
    return packet.ntp_unix - START.timestamp()


def in_gop(packet, key_frame_seconds, asked_seconds):
    """The packet is of the group of pictures the time asked for starts:
    rtspsrc's ONVIF mode (1.22) drops the first access unit after a PLAY in
    its default buffer mode (not with buffer-mode none or buffer), though
    rtspd sends it after the answer, with the RTP-Info's seq; a clamped or
    misread time would not be there."""
    return key_frame_seconds - 0.001 <= seconds_after_start(packet) < max(asked_seconds, key_frame_seconds + 0.5)


class Rtspsrc(ReplayTestCase):

    def rtspd_prefix(self):
        # rtspd is the tunnel's peer in some cases; its own suites judge its leaks.
        leaks_unjudged = "ASAN_OPTIONS=" + ":".join(
            part for part in (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0") if part)
        return ("env", leaks_unjudged)

    def locations(self):
        """The replay URI straight to rtspd, and its HTTP form tunnelled through wsd."""
        direct = self.replay_uri()
        tunnelled = urllib.parse.urlsplit(self.replay_uri(protocol="HTTP", tunnels=["RTSP"]))
        return [("rtsp", direct), ("tunnel", urllib.parse.urlunsplit(tunnelled._replace(scheme="rtsph")))]

    def player(self, location, onvif_mode=True):
        player = RtspsrcPlayer(location, "viewer", self.root.passwords["viewer"], onvif_mode)
        self.addCleanup(player.stop)
        return player

    def test_onvif_mode_plays_from_the_start_and_from_a_clock_time(self):
        for name, location in self.locations():
            with self.subTest("from the start", transport=name):
                player = self.player(location)
                player.start()
                first = player.packet()
                self.assertIsNotNone(first, player.error(0))
                self.assertTrue(in_gop(first, 0, 0), first)
                player.stop()
            with self.subTest("seek before PLAY", transport=name):
                player = self.player(location)
                player.start(state=Gst.State.PAUSED)
                self.assertTrue(player.seek(ntp_position(START + datetime.timedelta(seconds=1.5))))
                player.start()
                first = player.packet()
                self.assertIsNotNone(first, player.error(0))
                # The key frame at or before the time asked for starts it.
                self.assertTrue(in_gop(first, 1, 1.5), first)
                player.stop()

    def test_onvif_mode_seeks_while_playing(self):
        player = self.player(self.replay_uri())
        player.start()
        first = player.packet()
        self.assertIsNotNone(first, player.error(0))
        self.assertTrue(player.seek(ntp_position(START + datetime.timedelta(seconds=2.2))))
        # The packets of the new PLAY carry its CSeq, from the key frame at 2 s.
        after = player.packet_where(lambda packet: packet.cseq != first.cseq)
        self.assertIsNotNone(after, player.error(0))
        self.assertTrue(in_gop(after, 2, 2.2), after)

    def test_onvif_mode_plays_at_rate_two(self):
        player = self.player(self.replay_uri())
        player.start()
        started = player.packet()
        self.assertIsNotNone(started, player.error(0))
        self.assertTrue(player.seek(ntp_position(START), rate=2.0))
        first = player.packet_where(lambda packet: packet.cseq != started.cseq)
        self.assertIsNotNone(first, player.error(0))
        later = player.packet_where(lambda packet: seconds_after_start(packet) >= 1.0)
        self.assertIsNotNone(later)
        # Served at twice the rate: a second of recording takes half a
        # second of RTP time (90 kHz), whatever the machine's speed.
        recording_seconds = later.ntp_unix - first.ntp_unix
        rtp_seconds = ((later.timestamp - first.timestamp) % 2**32) / 90000
        self.assertAlmostEqual(recording_seconds / rtp_seconds, 2.0, places=2)
        self.assertAlmostEqual(recording_seconds * FRAME_RATE, round(recording_seconds * FRAME_RATE), places=2)

    def test_onvif_mode_reverse_is_refused(self):
        player = self.player(self.replay_uri())
        player.start()
        self.assertIsNotNone(player.packet(), player.error(0))
        player.seek(ntp_position(START + datetime.timedelta(seconds=RECORDING_SECONDS - 1)), rate=-1.0)
        self.wait_for_log(r"PLAY of Recording-1 refused \(551\).*Scale -1")

    def test_plain_mode_plays_and_seeks_in_its_own_segment(self):
        # Plain rtspsrc measures its segment by the SDP's first range too:
        # seconds since 1900 of the clock range, sent back as npt.
        player = self.player(self.replay_uri(), onvif_mode=False)
        player.start()
        first = player.packet()
        self.assertIsNotNone(first, player.error(0))
        self.assertTrue(in_gop(first, 0, 0), first)
        self.assertTrue(player.seek(ntp_position(START + datetime.timedelta(seconds=2.5))))
        after = player.packet_where(lambda packet: packet.cseq != first.cseq)
        self.assertIsNotNone(after, player.error(0))
        self.assertTrue(in_gop(after, 2, 2.5), after)


if __name__ == "__main__":
    unittest.main()
