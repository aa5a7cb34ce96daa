"""npm onvif, a stock client, runs its own replay flow against wsd and
rtspd: it connects without taking the device for a broken one, lists the
recordings, gets the replay URI of the first, and that URI plays. It also
manages the device as a VMS does: users, network facts, scopes, clock."""

import json
import os
import secrets
import subprocess
import unittest

from device import GUARD_SECONDS, RECORDINGS_CONF, DeviceTestCase
from device_management import body, q
from recording_media import FRAME_RATE
from replay_stream import RECORDING_SECONDS, ReplayTestCase, with_credentials

NODE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node")
FLOW = os.path.join(NODE_DIR, "replay_flow.js")
MANAGEMENT = os.path.join(NODE_DIR, "device_management.js")
EVENT_LOOP = os.path.join(NODE_DIR, "event_loop.js")


def script_command(case, script, user, *arguments):
    """The command and environment that run script against case's daemon as
    user (ONVIF_PASSWORD is user's password)."""
    if not os.path.isdir(os.path.join(NODE_DIR, "node_modules", "onvif")):
        case.fail("npm onvif is not installed: run make test (it installs tests/e2e/node)")
    host, port = case.daemon.base_url.rsplit("/", 1)[1].rsplit(":", 1)
    credentials = case.root.credentials(user)
    return (["node", script, host, port, credentials.user, *arguments],
            dict(os.environ, ONVIF_PASSWORD=credentials.password))


def run_script(case, script, user, *arguments, **environment):
    """What script printed, run against case's daemon as user; environment
    adds variables."""
    command, base = script_command(case, script, user, *arguments)
    run = subprocess.run(command, capture_output=True, text=True, timeout=120, env=dict(base, **environment),
                         stdin=subprocess.DEVNULL)
    case.assertEqual(run.returncode, 0, run.stderr)
    return json.loads(run.stdout)


class ReplayFlow(ReplayTestCase):

    def run_flow(self, user):
        return run_script(self, FLOW, user)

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


class DeviceManagement(DeviceTestCase):
    """The library's device management calls, as a VMS adding the device
    makes them, each answered as the library expects."""

    def test_users_network_scopes_and_clock(self):
        password = secrets.token_urlsafe(15)
        self.root.passwords["npmuser"] = password
        found = run_script(self, MANAGEMENT, "admin", "npmuser", ONVIF_NEW_PASSWORD=password)
        self.assertNotIn("connect", found)
        errors = {name: result["error"] for name, result in found.items()
                  if isinstance(result, dict) and "error" in result}
        self.assertEqual(errors, {})

        def users(step):
            return {user["username"]: user["userLevel"] for user in found[step]["data"]}

        self.assertEqual(users("getUsers"), {"admin": "Administrator", "operator": "Operator", "viewer": "User"})
        self.assertEqual(users("createUsers")["npmuser"], "User")
        self.assertEqual(users("setUsers")["npmuser"], "Operator")
        self.assertNotIn("npmuser", users("deleteUsers"))
        interfaces = found["getNetworkInterfaces"]["data"]
        self.assertTrue(interfaces and all("$" in item and "token" in item["$"] for item in interfaces), interfaces)
        self.assertIn({"scopeDef": "Configurable", "scopeItem": "onvif://www.onvif.org/location/city/npm"},
                      found["getScopes"]["data"])
        # The library answers with the device's time read back; what it set is kept.
        self.assertRegex(found["setSystemDateAndTime"]["data"], r"^\d{4}-\d\d-\d\dT")
        reading = self.daemon.call(body("GetSystemDateAndTime"), "viewer").body_element()
        self.assertEqual((reading.findtext(f".//{q('tt', 'DateTimeType')}"), reading.findtext(f".//{q('tt', 'TZ')}")),
                         ("NTP", "UTC0"))


if __name__ == "__main__":
    unittest.main()


class Events(DeviceTestCase):
    """The library's event loop (cam.on('event')) against the event service:
    the properties' Initialized first, then a recording added to the
    configuration while a pull waits, with no eventsError on the way."""

    def prepare_root(self, root):
        root.write(RECORDINGS_CONF, "[Recording-1]\nSource=Camera-1\n\n")

    def test_the_event_loop_receives_the_device_messages(self):
        command, environment = script_command(self, EVENT_LOOP, "viewer", "tns1:RecordingConfig/CreateRecording")
        with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment,
                              stdin=subprocess.DEVNULL) as loop:
            self.assertEqual(loop.stdout.readline().strip(), "ready")
            self.root.write(RECORDINGS_CONF, "[Recording-1]\nSource=Camera-1\n\n[Recording-2]\nSource=Camera-2\n\n")
            output, errors = loop.communicate(timeout=90)
        self.assertEqual(loop.returncode, 0, errors)
        found = json.loads(output)
        self.assertEqual(found["errors"], [])
        state = "tns1:RecordingHistory/Recording/State"
        self.assertEqual(found["messages"][0], {"topic": state, "operation": "Initialized",
                                                "source": {"RecordingToken": "Recording-1"}})
        self.assertIn({"topic": "tns1:RecordingConfig/CreateRecording", "operation": None,
                       "source": {"RecordingToken": "Recording-2"}}, found["messages"])
