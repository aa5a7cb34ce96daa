"""tools/run-demo: the state folder, the demo user, and the daemon it starts."""

import configparser
import filecmp
import hashlib
import json
import os
import re
import signal
import socket
import ssl
import stat
import subprocess
import tempfile
import time
import unittest

from device import (DEMO_ROOT, GUARD_SECONDS, PLUGIN, SANITIZER_REPORTS, TOOLS, WSD,
                    ListeningProcess, client)
from recording_media import free_port

RUN_DEMO = os.path.join(TOOLS, "run-demo")
BUILD = os.path.dirname(os.path.dirname(WSD))
# Short demo recordings keep the first runs quick.
DEMO_RECORDING_SECONDS = 2


def tree_differences(left, right):
    """Relative paths whose presence or content differs between two trees."""
    comparison = filecmp.dircmp(left, right)
    found = comparison.left_only + comparison.right_only + comparison.diff_files
    for name, sub in comparison.subdirs.items():
        found += [os.path.join(name, path)
                  for path in tree_differences(sub.left, sub.right)]
    return found


class RunDemo(unittest.TestCase):

    def setUp(self):
        self.assertEqual(PLUGIN, os.path.join(BUILD, "lib", "libzuzeror_ove_zer.so"),
                         "run-demo expects the build's bin/ and lib/ layout")
        scratch = tempfile.TemporaryDirectory(prefix="zoz-demo-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name
        self.state = os.path.join(self.scratch, "state")
        self.root = os.path.join(self.state, "device-root")
        self.users = os.path.join(self.root, "etc", "ws", "users.conf")
        self.runs = 0
        self.rtsp_port = free_port()
        self.camera_port = free_port()

    def start_demo(self, tls_listen=None):
        self.runs += 1
        environment = {"RTSP_PORT": str(self.rtsp_port), "DEMO_CAMERA_PORT": str(self.camera_port),
                       "DEMO_RECORDING_SECONDS": str(DEMO_RECORDING_SECONDS)}
        if tls_listen:
            environment["DEMO_TLS_LISTEN"] = tls_listen
        demo = ListeningProcess(["env", *(f"{name}={value}" for name, value in environment.items()),
                                 RUN_DEMO, BUILD, self.state, "127.0.0.1:0"],
                                os.path.join(self.scratch, f"run-{self.runs}.stderr"))
        # A first run makes the demo recordings and starts four daemons and the
        # camera before it announces: on a loaded machine, under a sanitizer,
        # that takes longer than one daemon's start.
        demo.start(timeout=3 * GUARD_SECONDS)
        return demo

    def printed_once_listening(self, demo, last_line):
        """What the demo printed up to the line that begins with last_line,
        which it prints after wsd's listening lines; bounded by the guard time."""
        deadline = time.monotonic() + GUARD_SECONDS
        while not any(line.startswith(last_line) for line in demo.stdout_lines):
            self.assertLess(time.monotonic(), deadline, demo.stdout_lines)
            time.sleep(0.05)
        lines = list(demo.stdout_lines)
        listening = [i for i, line in enumerate(lines) if line.startswith("listening on ")]
        ending = next(i for i, line in enumerate(lines) if line.startswith(last_line))
        self.assertTrue(listening, lines)
        self.assertLess(listening[-1], ending, "printed after the listening lines")
        return "\n".join(lines)

    def stop_demo(self, demo):
        # Ctrl-C: the signal must reach wsd itself and end it cleanly.
        status = demo.stop(signal.SIGINT)
        log = demo.stderr_text()
        for report in SANITIZER_REPORTS:
            self.assertNotIn(report, log)
        self.assertEqual(status, 0, log)
        return log

    def stored_password(self):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(self.users)
        self.assertEqual(parser.sections(), ["admin"])
        self.assertEqual(parser["admin"]["Level"], "Administrator")
        return parser["admin"]["Password"]

    def test_first_run_prepares_the_state_and_shows_the_password_once(self):
        demo = self.start_demo()
        try:
            password = self.stored_password()
            self.assertRegex(password, r"^[A-Za-z0-9_][A-Za-z0-9_-]{19}$")
            self.assertEqual(stat.S_IMODE(os.stat(self.users).st_mode), 0o600)
            printed = self.printed_once_listening(demo, "        --url ")
            self.assertEqual(printed.count(password), 1, "the password is printed exactly once")
            self.assertGreater(printed.index(password), printed.index("listening on "))
            self.assertIn("--password-env", printed)
            self.assertIn(f"--url {demo.base_url}/onvif/services", printed)
            admin = client.Credentials("admin", password)
            url = demo.base_url + "/onvif/services"
            answer = client.call(url, client.set_replay_configuration_body("PT90S"), admin)
            self.assertIsNone(answer.fault, answer.fault)
        finally:
            log = self.stop_demo(demo)
        self.assertNotIn(password, log)
        self.assertEqual(sorted(tree_differences(DEMO_ROOT, self.root)),
                         [os.path.join("etc", "rtsp", "rtsp.conf"),
                          os.path.join("etc", "ws", "onvif", "receivers.conf"),
                          os.path.join("etc", "ws", "onvif", "recording_jobs.conf"),
                          os.path.join("etc", "ws", "onvif", "recordings.conf"),
                          os.path.join("etc", "ws", "onvif", "replay", "replay.conf"),
                          os.path.join("etc", "ws", "users.conf"),
                          "var"])

    def test_later_runs_keep_the_state_and_never_show_the_password(self):
        self.stop_demo(self.start_demo())
        password = self.stored_password()
        with open(self.users, "rb") as stream:
            users_before = stream.read()
        demo = self.start_demo()
        try:
            printed = self.printed_once_listening(demo, "for a new one: make demo-reset")
            self.assertNotIn(password, printed)
            self.assertIn(self.users, printed, "says where the password is kept")
            answer = client.call(demo.base_url + "/onvif/services",
                                 client.get_replay_configuration_body(),
                                 client.Credentials("admin", password))
            self.assertEqual(client.session_timeout_of(answer), "PT60S")
        finally:
            log = self.stop_demo(demo)
        self.assertNotIn(password, log)
        with open(self.users, "rb") as stream:
            self.assertEqual(stream.read(), users_before)

    def test_tls_beside_http_with_a_pair_made_once(self):
        demo = self.start_demo(tls_listen="127.0.0.1:0")
        certificate = os.path.join(self.state, "tls", "device.pem")
        try:
            printed = self.printed_once_listening(demo, "        --url ")
            https = [line[len("listening on "):] for line in demo.stdout_lines
                     if line.startswith("listening on https://")]
            self.assertEqual(len(https), 1, printed)
            self.assertIn(f"TLS certificate: {certificate}", printed)
            with open(certificate, encoding="ascii") as stream:
                der = ssl.PEM_cert_to_DER_cert(stream.read())
            fingerprint = ":".join(f"{byte:02X}" for byte in hashlib.sha256(der).digest())
            self.assertIn(fingerprint, printed)
            answer = client.call(https[0] + "/onvif/services", client.get_replay_configuration_body(),
                                 client.Credentials("admin", self.stored_password()),
                                 tls=client.tls_context(certificate))
            self.assertEqual(client.session_timeout_of(answer), "PT60S")
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.state, "tls", "device.key")).st_mode)
                             & 0o077, 0)
        finally:
            self.stop_demo(demo)
        self.stop_demo(self.start_demo(tls_listen="127.0.0.1:0"))
        with open(certificate, encoding="ascii") as stream:
            self.assertEqual(ssl.PEM_cert_to_DER_cert(stream.read()), der, "the pair is made once")

    def test_a_port_in_use_is_refused_before_anything_is_prepared(self):
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        taken_port = taken.getsockname()[1]
        address = "127.0.0.1:%d" % taken_port
        # Every other port is one of the test's own, free, so only the taken one is refused.
        free_rtsp = {"RTSP_PORT": str(self.rtsp_port), "DEMO_CAMERA_PORT": str(self.camera_port)}
        for arguments, environment, variable in (
                ([address], free_rtsp, "LISTEN"),
                (["127.0.0.1:0"], {**free_rtsp, "DEMO_TLS_LISTEN": address}, "TLS_LISTEN"),
                (["127.0.0.1:0"], {**free_rtsp, "RTSP_PORT": str(taken_port)}, "RTSP_PORT"),
                (["127.0.0.1:0"], {**free_rtsp, "DEMO_CAMERA_PORT": str(taken_port)}, "DEMO_CAMERA_PORT")):
            with self.subTest(variable):
                completed = subprocess.run([RUN_DEMO, BUILD, self.state, *arguments],
                                           capture_output=True, text=True, timeout=GUARD_SECONDS,
                                           env={**os.environ, **environment})
                self.assertEqual(completed.returncode, 1)
                self.assertIn(f"cannot listen on {address}: Address already in use", completed.stderr)
                self.assertIn(f"make run {variable}=", completed.stderr)
                self.assertFalse(os.path.exists(self.state))

    def test_the_demo_recordings_play_with_the_printed_command(self):
        demo = self.start_demo()
        try:
            password = self.stored_password()
            # The play command comes once rtspd and wsd both listen.
            printed = self.printed_once_listening(demo, '        "$ONVIF_PASSWORD"')
            self.assertIn(f"listening on rtsp://127.0.0.1:{self.rtsp_port}", printed.splitlines())
            command = re.search(r"^    (printf .*\\\n.*ffplay .*)$", printed, re.MULTILINE)
            self.assertIsNotNone(command, printed)
            self.assertNotIn(password, command.group(1))
            # The same command with ffprobe in place of ffplay, run by a shell
            # that has the password in its environment only.
            probe = command.group(1).replace("\\\n", "").replace(
                "ffplay", "ffprobe -v error -count_frames -show_entries stream=nb_read_frames")
            probed = subprocess.run(["sh", "-c", probe], capture_output=True, text=True,
                                    timeout=GUARD_SECONDS,
                                    env=dict(os.environ, ONVIF_PASSWORD=password))
            frames = re.search(r"nb_read_frames=(\d+)", probed.stdout)
            self.assertIsNotNone(frames, probed.stderr)
            self.assertGreater(int(frames.group(1)), 0)
            # The URI the replay service hands out names rtspd's port.
            uri = client.uri_of(client.call(demo.base_url + "/onvif/services",
                                            client.get_replay_uri_body("Recording-1"),
                                            client.Credentials("admin", password)))
            self.assertTrue(uri.startswith(f"rtsp://127.0.0.1:{self.rtsp_port}/"), uri)
        finally:
            self.stop_demo(demo)
        # Stopping the demo stopped rtspd too: its port is free again.
        with socket.socket() as probe_socket:
            probe_socket.bind(("127.0.0.1", self.rtsp_port))
        with open(os.path.join(self.root, "etc", "ws", "onvif", "recordings.conf")) as stream:
            recordings = stream.read()
        for token in ("Recording-1", "Recording-2", "Recording-3"):
            self.assertIn(f"File=/var/recordings/{token}.mp4\nStartTime=", recordings)
            media = os.path.join(self.root, "var", "recordings", f"{token}.mp4")
            # As a camera records: 8-bit 4:2:0 Main, no B-frames, a key frame a second.
            probed = subprocess.run(
                ["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                 "stream=profile,pix_fmt,has_b_frames:frame=key_frame,pts_time", "-of", "json", media],
                capture_output=True, text=True, check=True, timeout=GUARD_SECONDS)
            described = json.loads(probed.stdout)
            stream = described["streams"][0]
            self.assertEqual((stream["profile"], stream["pix_fmt"], stream["has_b_frames"]),
                             ("Main", "yuv420p", 0))
            key_times = [float(frame["pts_time"]) for frame in described["frames"] if frame["key_frame"]]
            self.assertEqual([round(t) for t in key_times], list(range(len(key_times))))

    def test_the_demo_camera_is_recorded_into_a_growing_recording(self):
        demo = self.start_demo()
        folder = os.path.join(self.root, "var", "lib", "ws", "recordings", "Recording-Camera")
        state_path = os.path.join(self.root, "var", "lib", "ws", "recorder", "state.conf")

        def read(path):
            parser = configparser.ConfigParser(interpolation=None)
            parser.optionxform = str
            parser.read(path)
            return {name: dict(parser[name]) for name in parser.sections()}

        def open_segments():
            return [name for name, keys in read(os.path.join(folder, "segments.conf")).items()
                    if keys.get("Open") == "true"]
        try:
            deadline = time.monotonic() + GUARD_SECONDS
            while not open_segments():
                self.assertLess(time.monotonic(), deadline, demo.stdout_lines)
                time.sleep(0.2)
            # The state file is written apart from the segments list, and may
            # follow it by a moment.
            while True:
                job = read(state_path).get("RecordingJob-Camera", {})
                seen = tuple(job.get(key) for key in ("State", "ReceiverState", "Recording", "Receiver"))
                if seen == ("Active", "Connected", "Recording-Camera", "Receiver-Camera"):
                    break
                self.assertLess(time.monotonic(), deadline, seen)
                time.sleep(0.2)
        finally:
            self.stop_demo(demo)
        # Stopping the demo stopped recorderd, which closed its segment.
        self.assertEqual(open_segments(), [])
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.root, "etc", "ws", "onvif",
                                                           "receivers.conf")).st_mode), 0o600)

    def rtspd_pids(self):
        """The rtspd processes serving this demo's root."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as stream:
                    arguments = stream.read().split(b"\0")
            except OSError:
                continue
            if arguments[0].endswith(b"/rtspd") and self.root.encode() in arguments:
                found.append(int(pid))
        return found

    def test_a_killed_rtspd_is_started_again_and_the_demo_says_so(self):
        demo = self.start_demo()
        try:
            self.printed_once_listening(demo, "Play Recording-1")
            listening = f"listening on rtsp://127.0.0.1:{self.rtsp_port}"
            for kill in range(2):
                [first] = self.rtspd_pids()
                os.kill(first, signal.SIGKILL)
                deadline = time.monotonic() + GUARD_SECONDS
                while demo.stdout_lines.count(listening) < kill + 2:
                    self.assertLess(time.monotonic(), deadline, demo.stdout_lines)
                    time.sleep(0.05)
                self.assertEqual(demo.stdout_lines.count(
                    "run-demo: rtspd ended with status 137; starting it again in "
                    f"{2 ** kill} s"), 1, demo.stdout_lines)
                [again] = self.rtspd_pids()
                self.assertNotEqual(again, first)
                with socket.create_connection(("127.0.0.1", self.rtsp_port), timeout=GUARD_SECONDS) as rtsp:
                    rtsp.sendall(b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n")
                    self.assertTrue(rtsp.recv(100).startswith(b"RTSP/1.0 "))
        finally:
            self.stop_demo(demo)
        # A stopped demo is not started again.
        self.assertEqual(self.rtspd_pids(), [])

    def test_wrong_arguments_are_refused(self):
        for arguments in ([], [BUILD], [BUILD, self.state], [BUILD, self.state, "x", "y"]):
            with self.subTest(count=len(arguments)):
                completed = subprocess.run([RUN_DEMO, *arguments], capture_output=True,
                                           text=True, timeout=GUARD_SECONDS)
                self.assertEqual(completed.returncode, 2)
                self.assertRegex(completed.stderr, re.compile("^usage:", re.MULTILINE))
        self.assertFalse(os.path.exists(self.state))

    def test_missing_build_is_refused_before_touching_the_state(self):
        empty_build = os.path.join(self.scratch, "no-build")
        completed = subprocess.run([RUN_DEMO, empty_build, self.state, "127.0.0.1:0"],
                                   capture_output=True, text=True, timeout=GUARD_SECONDS)
        self.assertEqual(completed.returncode, 1)
        self.assertIn("wsd", completed.stderr)
        self.assertFalse(os.path.exists(self.state))


if __name__ == "__main__":
    unittest.main()
