"""npm onvif, a stock client, runs its own replay flow against wsd and
rtspd: it connects without taking the device for a broken one, lists the
recordings, gets the replay URI of the first, and that URI plays."""

import json
import os
import subprocess
import unittest

from device import GUARD_SECONDS
from recording_media import FRAME_RATE
from replay_stream import RECORDING_SECONDS, ReplayTestCase, with_credentials

NODE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node")
FLOW = os.path.join(NODE_DIR, "replay_flow.js")


class ReplayFlow(ReplayTestCase):

    def run_flow(self, user):
        if not os.path.isdir(os.path.join(NODE_DIR, "node_modules", "onvif")):
            self.fail("npm onvif is not installed: run make test (it installs tests/e2e/node)")
        host, port = self.daemon.base_url.rsplit("/", 1)[1].rsplit(":", 1)
        credentials = self.root.credentials(user)
        environment = dict(os.environ, ONVIF_PASSWORD=credentials.password)
        run = subprocess.run(["node", FLOW, host, port, credentials.user], capture_output=True, text=True,
                             timeout=120, env=environment, stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)

    def test_connects_lists_recordings_and_plays_the_first(self):
        found = self.run_flow("viewer")
        self.assertNotIn("error", found)
        self.assertEqual(found["warnings"], [])
        self.assertEqual(found["recordingXAddr"], self.daemon.base_url + "/onvif/recording_service")
        self.assertEqual(found["tokens"], ["Recording-1", "Recording-2", "Recording-3"])
        self.assertRegex(found["uri"], r"^rtsp://127\.0\.0\.1:\d+/.*onvifreplayid=Recording-1&")
        # With the client's own credentials, as its application hands them on.
        playable = with_credentials(found["uri"], "viewer", self.root.passwords["viewer"])
        probed = subprocess.run(["ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-count_frames",
                                 "-show_entries", "stream=codec_name,nb_read_frames", "-of", "json", playable],
                                capture_output=True, text=True, timeout=GUARD_SECONDS, check=True)
        stream = json.loads(probed.stdout)["streams"][0]
        self.assertEqual((stream["codec_name"], int(stream["nb_read_frames"])),
                         ("h264", FRAME_RATE * RECORDING_SECONDS))


if __name__ == "__main__":
    unittest.main()
