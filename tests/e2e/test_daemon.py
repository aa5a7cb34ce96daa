"""Daemon conventions: SIGHUP reloads the users file; the systemd unit."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from device import GUARD_SECONDS, WSD, DeviceTestCase, client

UNIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "systemd",
                    "wsd.service")


class UsersReload(DeviceTestCase):

    def hang_up_and_wait_for(self, text):
        """Sends SIGHUP and waits for the daemon to log text (bounded)."""
        seen = self.daemon.stderr_text().count(text)
        self.daemon.process.send_signal(signal.SIGHUP)
        deadline = time.monotonic() + GUARD_SECONDS
        while self.daemon.stderr_text().count(text) == seen:
            self.assertLess(time.monotonic(), deadline, f"no {text!r} in the log")
            time.sleep(0.05)

    def assertLogsIn(self, user):
        answer = self.daemon.call(client.get_replay_configuration_body(), user)
        self.assertEqual(answer.status, 200, answer.body)

    def test_a_user_added_can_log_in_after_sighup(self):
        self.root.add_user("newcomer", "User")
        self.hang_up_and_wait_for("reloaded")
        self.assertLogsIn("newcomer")
        self.assertLogsIn("viewer")

    def test_hang_ups_in_a_burst_each_reload_and_never_stop_the_daemon(self):
        # Most arrive while the daemon is busy reloading for the one before:
        # a signal that finds no thread waiting for it must wait, not take
        # the default action (which for SIGHUP ends the process).
        for _ in range(200):
            self.daemon.process.send_signal(signal.SIGHUP)
        self.hang_up_and_wait_for("reloaded")
        self.assertIsNone(self.daemon.process.poll(), self.daemon.stderr_text())
        self.assertLogsIn("admin")

    def test_a_bad_file_leaves_the_users_as_they_were(self):
        cases = {
            "malformed": lambda: self.root.write("/etc/ws/users.conf",
                                                 "[admin]\nLevel=Administrator\nPassword\n", 0o600),
            "unknown level": lambda: self.root.write(
                "/etc/ws/users.conf", f"[admin]\nLevel=Root\nPassword={self.root.passwords['admin']}\n",
                0o600),
            "readable by others": lambda: self.root.write_users(mode=0o644),
            "missing": lambda: self.root.remove("/etc/ws/users.conf"),
        }
        for name, spoil in cases.items():
            with self.subTest(name):
                spoil()
                self.hang_up_and_wait_for("users file not reloaded")
                self.assertLogsIn("admin")
                self.assertLogsIn("viewer")
        log = self.daemon.stderr_text()
        self.assertIn("users loaded before stay", log)
        self.assertIn("needs Level", log)


class SystemdUnit(unittest.TestCase):

    @unittest.skipIf(shutil.which("systemd-analyze") is None, "no systemd-analyze")
    def test_the_example_unit_verifies(self):
        # The unit names installed paths; checked with this build's daemon
        # standing in for them.
        with open(UNIT) as stream:
            text = stream.read()
        self.assertIn("ExecReload=/bin/kill -HUP $MAINPID", text)
        self.assertIn("--syslog", text)
        with tempfile.TemporaryDirectory() as folder:
            unit = os.path.join(folder, "wsd.service")
            with open(unit, "w") as stream:
                stream.write(text.replace("/usr/local/sbin/wsd", WSD))
            result = subprocess.run(["systemd-analyze", "verify", unit], capture_output=True, text=True,
                                    timeout=GUARD_SECONDS)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
