"""A replay played through wsd's own port: the HTTP replay URI that
GetReplayUri returns, tunnelled by ffmpeg (RTSP over HTTP) through wsd to the
real rtspd, decoded frame by frame."""

import os
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse

from device import RECORDINGS_CONF, RTSP_CONF, DeviceTestCase, client
from recording_media import FRAME_RATE, free_port, make_recording
from replay_stream import Rtspd

RECORDING_SECONDS = 2
FRAMES = RECORDING_SECONDS * FRAME_RATE
MEDIA = "/var/recordings/front.mp4"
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


class ThroughRtspd(DeviceTestCase):

    @classmethod
    def setUpClass(cls):
        cls._media = tempfile.TemporaryDirectory(prefix="zoz-tunnel-media-")
        cls.media_file = os.path.join(cls._media.name, "front.mp4")
        make_recording(cls.media_file, RECORDING_SECONDS)

    @classmethod
    def tearDownClass(cls):
        cls._media.cleanup()

    def prepare_root(self, root):
        root.write(RTSP_CONF, f"[Network.RTSP]\nPort={free_port()}\n")
        root.write(RECORDINGS_CONF, "[Recording-1]\nFile=/var/recordings/front.mp4\n"
                                    "StartTime=2026-12-24T08:00:00Z\n")
        os.makedirs(os.path.dirname(root.host_path(MEDIA)), exist_ok=True)
        shutil.copyfile(self.media_file, root.host_path(MEDIA))
        # rtspd is the relay's peer here; its own suites judge its leaks.
        leaks_unjudged = "ASAN_OPTIONS=" + ":".join(
            part for part in (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0") if part)
        self.rtspd = Rtspd(root, prefix=("env", leaks_unjudged))
        self.rtspd.start()
        self.addCleanup(self.stop_rtspd)

    def stop_rtspd(self):
        self.assertEqual(self.rtspd.stop(), 0, self.rtspd.stderr_text())

    def tunnel_uri(self, user=None):
        """The HTTP replay URI as an RTSP URI for ffmpeg, with user's own credentials."""
        answer = self.daemon.call(
            client.get_replay_uri_body("Recording-1", protocol="HTTP", tunnels=["RTSP"]), "viewer")
        self.assertAnswered(answer)
        uri = urllib.parse.urlsplit(client.uri_of(answer))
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
