"""npm onvif, a stock client, runs its own replay flow against wsd: it
connects without taking the device for a broken one, lists the recordings and
gets the replay URI of the first."""

import json
import os
import subprocess
import unittest

from device import DeviceTestCase

NODE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node")
FLOW = os.path.join(NODE_DIR, "replay_flow.js")


class ReplayFlow(DeviceTestCase):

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

    def test_connects_lists_recordings_and_gets_the_first_replay_uri(self):
        found = self.run_flow("viewer")
        self.assertNotIn("error", found)
        self.assertEqual(found["warnings"], [])
        self.assertEqual(found["recordingXAddr"], self.daemon.base_url + "/onvif/recording_service")
        self.assertEqual(found["tokens"], ["Recording-1", "Recording-2", "Recording-3"])
        self.assertRegex(found["uri"], r"^rtsp://127\.0\.0\.1(:\d+)?/.*onvifreplayid=Recording-1&")


if __name__ == "__main__":
    unittest.main()
