"""A replay played through wsd's own port: the HTTP replay URI that
GetReplayUri returns, tunnelled by ffmpeg (RTSP over HTTP) through wsd to the
real rtspd, decoded frame by frame."""

import os
import subprocess
import unittest
import urllib.parse

from device import client
from recording_media import FRAME_RATE
from replay_stream import RECORDING_SECONDS, ReplayTestCase

FRAMES = RECORDING_SECONDS * FRAME_RATE
# Bounds a player that hangs; nothing is asserted about speed.
PLAYER_SECONDS = 120


def frame_digests(uri, transport):
    """ffmpeg's digest of each decoded frame, and its diagnostics."""
    played = subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", transport, "-i", uri,
         "-map", "0:v", "-f", "framemd5", "-"],
        capture_output=True, timeout=PLAYER_SECONDS)
    frames = [line.rsplit(",", 1)[1].strip()
              for line in played.stdout.decode().splitlines() if line and not line.startswith("#")]
    return frames, played.stderr.decode(errors="replace")


class ThroughRtspd(ReplayTestCase):

    def rtspd_prefix(self):
        # rtspd is the relay's peer here; its own suites judge its leaks.
        leaks_unjudged = "ASAN_OPTIONS=" + ":".join(
            part for part in (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0") if part)
        return ("env", leaks_unjudged)

    def tunnel_uri(self, user=None):
        """The HTTP replay URI as an RTSP URI for ffmpeg, with user's own credentials."""
        uri = urllib.parse.urlsplit(self.replay_uri(protocol="HTTP", tunnels=["RTSP"]))
        self.assertEqual(uri.netloc, urllib.parse.urlsplit(self.daemon.base_url).netloc)
        netloc = uri.netloc
        if user:
            netloc = f"{user}:{self.root.passwords[user]}@{netloc}"
        return urllib.parse.urlunsplit(uri._replace(scheme="rtsp", netloc=netloc))

    def test_the_http_replay_uri_plays_through_wsd(self):
        frames, diagnostics = frame_digests(self.tunnel_uri("viewer"), "http")
        self.assertEqual(len(frames), FRAMES, diagnostics)
        # The same frames as straight from rtspd over RTSP.
        direct = self.tunnel_uri("viewer").replace(
            urllib.parse.urlsplit(self.daemon.base_url).netloc, f"127.0.0.1:{self.rtspd.port}")
        self.assertEqual(frame_digests(direct, "tcp")[0], frames)
        answer = self.daemon.call(client.get_service_capabilities_body())
        self.assertAnswered(answer)

    def test_without_credentials_rtspd_refuses_inside_the_tunnel(self):
        frames, diagnostics = frame_digests(self.tunnel_uri(), "http")
        self.assertEqual(frames, [])
        self.assertIn("401", diagnostics)


if __name__ == "__main__":
    unittest.main()
