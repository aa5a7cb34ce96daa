"""tools/onvif-user: adds, re-keys and removes users in wsd's users file as
wsd reads it, replacing the file whole with its mode and owner, and has the
running wsd pick the change up."""

import os
import stat
import subprocess
import time
import unittest

from device import GUARD_SECONDS, TOOLS, USERS_CONF, DeviceRoot, DeviceTestCase, client

ONVIF_USER = os.path.join(TOOLS, "onvif-user")
SECRET_VARIABLE = "ONVIF_USER_TEST_PASSWORD"


def run_tool(*arguments, password=None, stdin=subprocess.DEVNULL):
    environment = dict(os.environ)
    environment.pop(SECRET_VARIABLE, None)
    if password is not None:
        environment[SECRET_VARIABLE] = password
    return subprocess.run([ONVIF_USER, *arguments], capture_output=True, text=True,
                          env=environment, stdin=stdin, timeout=GUARD_SECONDS)


class UserToolWithDaemon(DeviceTestCase):

    def daemon_arguments(self):
        self.pid_file = os.path.join(self.root.scratch, "wsd.pid")
        return ("--pid-file", self.pid_file)

    def tool(self, *arguments, password=None):
        completed = run_tool("--root", self.root.path, "--pid-file", self.pid_file, *arguments,
                             password=password)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        if password is not None:
            self.assertNotIn(password, completed.stdout + completed.stderr)
        return completed.stdout

    def wait_for_reloads(self, count):
        """Until wsd has logged count reloads; bounded by the guard time."""
        deadline = time.monotonic() + GUARD_SECONDS
        while self.daemon.stderr_text().count("reloaded") < count:
            self.assertLess(time.monotonic(), deadline, "wsd did not reload the users")
            time.sleep(0.05)

    def answers(self, name, password):
        answer = self.daemon.call(client.get_replay_configuration_body()) if name is None else \
            client.call(self.daemon.url, client.get_replay_configuration_body(),
                        client.Credentials(name, password))
        return answer.status == 200

    def test_add_passwd_remove_reach_the_running_daemon(self):
        with open(self.pid_file, encoding="ascii") as stream:
            self.assertEqual(int(stream.read()), self.daemon.process.pid)
        # A password the file must escape: blanks and a backslash.
        first, second = " first pass\\word ", "second-Pässword"
        self.root.passwords["newcomer"] = first   # never to reach wsd's log
        self.root.passwords["newcomer-2"] = second
        self.assertFalse(self.answers("newcomer", first))
        self.tool("add", "newcomer", "--level", "Operator", "--password-env", SECRET_VARIABLE,
                  password=first)
        self.wait_for_reloads(1)
        self.assertTrue(self.answers("newcomer", first))
        self.assertIn("newcomer Operator", self.tool("list").splitlines())

        self.tool("passwd", "newcomer", "--password-env", SECRET_VARIABLE, password=second)
        self.wait_for_reloads(2)
        self.assertFalse(self.answers("newcomer", first))
        self.assertTrue(self.answers("newcomer", second))

        self.tool("remove", "newcomer")
        self.wait_for_reloads(3)
        self.assertFalse(self.answers("newcomer", second))
        self.assertTrue(self.answers("admin", self.root.passwords["admin"]))
        self.assertEqual(self.tool("list").splitlines(),
                         ["admin Administrator", "operator Operator", "viewer User"])
        self.assertEqual(stat.S_IMODE(os.stat(self.root.host_path(USERS_CONF)).st_mode), 0o600)

    def test_the_pid_file_goes_with_the_daemon(self):
        self.assertTrue(os.path.exists(self.pid_file))
        self.assertEqual(self.daemon.stop(), 0)
        self.assertFalse(os.path.exists(self.pid_file))


class UserToolFile(unittest.TestCase):

    def setUp(self):
        self.root = DeviceRoot()
        self.addCleanup(self.root.cleanup)
        self.users = self.root.host_path(USERS_CONF)
        with open(self.users, "a", encoding="utf-8") as stream:
            stream.write("# kept as it is\n")

    def content(self):
        with open(self.users, encoding="utf-8") as stream:
            return stream.read()

    def test_refusals_leave_the_file_as_it_was(self):
        before = self.content()
        cases = {
            "a password on the command line": (["add", "x", "--level", "User", "--password", "pw"], None, 2),
            "a name with a bracket": (["add", "a]b", "--level", "User", "--password-env", SECRET_VARIABLE],
                                      "pw", 2),
            "a name with a blank": (["add", "a b", "--level", "User"], "pw", 2),
            "an unknown level": (["add", "x", "--level", "Root", "--password-env", SECRET_VARIABLE], "pw", 2),
            "a line break in the password": (["add", "x", "--level", "User", "--password-env",
                                              SECRET_VARIABLE], "pw\n[admin]", 1),
            "an empty password": (["add", "x", "--level", "User", "--password-env", SECRET_VARIABLE], "", 1),
            "no password and no terminal": (["add", "x", "--level", "User"], None, 1),
            "the variable unset": (["add", "x", "--level", "User", "--password-env", SECRET_VARIABLE], None, 1),
            "a user twice": (["add", "admin", "--level", "User", "--password-env", SECRET_VARIABLE], "pw", 1),
            "passwd of nobody": (["passwd", "nobody", "--password-env", SECRET_VARIABLE], "pw", 1),
            "remove of nobody": (["remove", "nobody"], None, 1),
        }
        for name, (arguments, password, status) in cases.items():
            with self.subTest(name):
                completed = run_tool("--users", self.users, *arguments, password=password)
                self.assertEqual(completed.returncode, status, completed.stderr)
                if password:
                    self.assertNotIn(password, completed.stdout + completed.stderr)
                self.assertEqual(self.content(), before)

    def test_a_stale_pid_file_signals_no_other_program(self):
        pid_file = os.path.join(self.root.scratch, "stale.pid")
        # This test's own process: a SIGHUP sent to it would end the test run.
        with open(pid_file, "w", encoding="ascii") as stream:
            stream.write(f"{os.getpid()}\n")
        completed = run_tool("--users", self.users, "--pid-file", pid_file, "remove", "viewer")
        self.assertEqual(completed.returncode, 1)
        self.assertIn("not wsd", completed.stderr)

    def test_the_last_user_stays(self):
        for name in ("admin", "operator"):
            self.assertEqual(run_tool("--users", self.users, "remove", name).returncode, 0)
        completed = run_tool("--users", self.users, "remove", "viewer")
        self.assertEqual(completed.returncode, 1)
        self.assertIn("only user", completed.stderr)
        self.assertIn("[viewer]", self.content())

    def test_mode_owner_and_other_lines_are_kept(self):
        os.chmod(self.users, 0o400)
        if os.geteuid() == 0:
            os.chown(self.users, 65534, 65534)
        completed = run_tool("--users", self.users, "passwd", "viewer", "--password-env",
                             SECRET_VARIABLE, password="fresh")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        info = os.stat(self.users)
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o400)
        if os.geteuid() == 0:
            self.assertEqual((info.st_uid, info.st_gid), (65534, 65534))
        text = self.content()
        self.assertIn("[viewer]\nLevel=User\nPassword=fresh\n", text)
        self.assertTrue(text.endswith("# kept as it is\n"))
        self.assertEqual(os.listdir(os.path.dirname(self.users)).count("users.conf"), 1)
        self.assertEqual([f for f in os.listdir(os.path.dirname(self.users)) if f.startswith(".users.")], [])

    def test_a_new_file_is_private(self):
        path = os.path.join(self.root.scratch, "new-users.conf")
        completed = run_tool("--users", path, "add", "first", "--level", "Administrator",
                             "--password-env", SECRET_VARIABLE, password="pw")
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(run_tool("--users", path, "list").stdout, "first Administrator\n")


if __name__ == "__main__":
    unittest.main()
