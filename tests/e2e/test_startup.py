"""What wsd refuses to start with, and that it starts with a sound set-up."""

import os
import unittest

from device import SANITIZER_REPORTS, USERS_CONF, Daemon, DeviceRoot, client


class Startup(unittest.TestCase):

    def setUp(self):
        self.root = DeviceRoot()
        self.addCleanup(self.root.cleanup)

    def assertRefusesToStart(self, daemon, mentioned):
        status = daemon.run_to_exit()
        log = daemon.stderr_text()
        self.assertNotEqual(status, 0)
        self.assertFalse([line for line in daemon.stdout_lines if line.startswith("listening on")])
        self.assertIn(mentioned, log)
        for password in self.root.passwords.values():
            self.assertNotIn(password, log)
        for report in SANITIZER_REPORTS:
            self.assertNotIn(report, log)

    def test_users_file_open_to_group_or_others_is_refused(self):
        users = self.root.host_path(USERS_CONF)
        for mode in (0o644, 0o640, 0o604, 0o620, 0o602, 0o610, 0o601):
            with self.subTest(mode=oct(mode)):
                os.chmod(users, mode)
                self.assertRefusesToStart(Daemon(self.root), users)

    def test_users_file_that_cannot_be_read_whole_is_refused(self):
        users = self.root.host_path(USERS_CONF)
        with open(users, "rb") as good:
            content = good.read()
        limit = 1024 * 1024
        cases = {
            # Valid users, padded with comments past the bound all files share.
            "one byte over 1 MiB": (content + b"#" * (limit - len(content)) + b"\n", "larger than 1048576 bytes"),
            "a NUL byte": (content + b"#\0\n", "NUL"),
        }
        for name, (data, reason) in cases.items():
            with self.subTest(case=name):
                with open(users, "wb") as file:
                    file.write(data)
                os.chmod(users, 0o600)
                self.assertRefusesToStart(Daemon(self.root), reason)
        # At the bound itself the file is read.
        with open(users, "wb") as file:
            file.write(content + b"#" * (limit - len(content) - 1) + b"\n")
        daemon = Daemon(self.root)
        daemon.start()
        try:
            self.assertIsNone(daemon.call(client.get_replay_configuration_body(), "viewer").fault)
        finally:
            self.assertEqual(daemon.stop(), 0, daemon.stderr_text())

    def test_plugin_that_cannot_be_loaded_is_refused(self):
        missing = os.path.join(self.root.scratch, "libmissing.so")
        daemon = Daemon(self.root)
        daemon.command[daemon.command.index("--plugin") + 1] = missing
        self.assertRefusesToStart(daemon, missing)

    def test_owner_only_users_file_is_accepted(self):
        for mode in (0o600, 0o400):
            with self.subTest(mode=oct(mode)):
                os.chmod(self.root.host_path(USERS_CONF), mode)
                daemon = Daemon(self.root)
                daemon.start()
                try:
                    answer = daemon.call(client.get_replay_configuration_body(), "viewer")
                    self.assertIsNone(answer.fault, answer.fault)
                finally:
                    self.assertEqual(daemon.stop(), 0, daemon.stderr_text())


if __name__ == "__main__":
    unittest.main()
