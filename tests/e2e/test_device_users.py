"""The device's users managed through the device service: GetUsers,
CreateUsers, SetUser and DeleteUsers over the users file wsd and rtspd read.
A change is in force for the next login of both daemons, a refusal leaves
the file byte for byte as it was, and the last Administrator stays."""

import os
import secrets
import stat
import subprocess
import sys
import threading
import unittest

from device import USERS_CONF, TOOLS, DeviceTestCase, client
from device_management import create_users, delete_users, body, set_user, users_of
from replay_stream import ReplayTestCase
from rtsp_client import RtspConnection

ONVIF_USER = os.path.join(TOOLS, "onvif-user")
QUERY = "onvifreplayid=Recording-1&onvifreplayext=1&streamtype=unicast&session_timeout=60"
OPERATION_PROHIBITED = ["env:Sender", "ter:OperationProhibited"]
INVALID_ARGUMENT = ["env:Sender", "ter:InvalidArgVal"]
# A User may read the system, an Operator no more of it; only an
# Administrator sees or changes the users (READ_SYSTEM_SECRET, WRITE_SYSTEM).
READ_SYSTEM = body("GetDiscoveryMode")


class UsersTestCase(DeviceTestCase):

    def admin(self, request):
        return self.daemon.call(request, "admin")

    def users(self):
        answer = self.admin(body("GetUsers"))
        self.assertAnswered(answer)
        return users_of(answer.body_element())

    def new_password(self, name):
        """A fresh password for name, which the log checks then look for."""
        password = secrets.token_urlsafe(15)
        self.root.passwords[name] = password
        return password

    def login(self, name, password, request=READ_SYSTEM):
        return client.call(self.daemon.url, request, client.Credentials(name, password))


class Listing(UsersTestCase):

    def test_names_and_levels_in_name_order_and_never_a_password(self):
        answer = self.admin(body("GetUsers"))
        self.assertAnswered(answer)
        self.assertEqual(users_of(answer.body_element()),
                         {"admin": "Administrator", "operator": "Operator", "viewer": "User"})
        for password in self.root.passwords.values():
            self.assertNotIn(password.encode(), answer.body)

    def test_only_an_administrator_reads_or_changes_the_users(self):
        requests = {"GetUsers": body("GetUsers"),
                    "CreateUsers": create_users(("someone", "User", "pw-1")),
                    "SetUser": set_user(("viewer", "User", "pw-2")),
                    "DeleteUsers": delete_users("viewer")}
        before = self.root.read(USERS_CONF)
        for user in (None, "viewer", "operator"):
            for operation, request in requests.items():
                with self.subTest(user=user, operation=operation):
                    self.assertRefused(self.daemon.call(request, user), user)
        self.assertEqual(self.root.read(USERS_CONF), before)


class Changes(UsersTestCase):

    def test_a_created_user_signs_in_at_once_is_changed_and_removed(self):
        first = self.new_password("newcomer")
        self.assertAnswered(self.admin(create_users(("newcomer", "Operator", first))))
        self.assertEqual(self.users()["newcomer"], "Operator")
        self.assertAnswered(self.login("newcomer", first))
        # An Operator may not change the users.
        self.assertNotAuthorized(self.login("newcomer", first, body("GetUsers")))

        second = self.new_password("newcomer")
        self.assertAnswered(self.admin(set_user(("newcomer", "Administrator", second))))
        self.assertNotAuthorized(self.login("newcomer", first))
        self.assertAnswered(self.login("newcomer", second, body("GetUsers")))

        self.assertAnswered(self.admin(delete_users("newcomer")))
        self.assertNotIn("newcomer", self.users())
        self.assertNotAuthorized(self.login("newcomer", second))

    def test_the_file_keeps_its_comments_mode_and_other_users(self):
        text = self.root.read(USERS_CONF).decode()
        self.root.write(USERS_CONF, "# kept by hand\n" + text, 0o400)
        password = self.new_password("extra")
        self.assertAnswered(self.admin(create_users(("extra", "User", password))))
        self.assertAnswered(self.admin(delete_users("operator")))
        after = self.root.read(USERS_CONF).decode()
        self.assertTrue(after.startswith("# kept by hand\n[admin]\n"), after)
        self.assertNotIn("[operator]", after)
        self.assertIn(f"[extra]\nLevel=User\nPassword={password}\n", after)
        self.assertEqual(stat.S_IMODE(os.stat(self.root.host_path(USERS_CONF)).st_mode), 0o400)
        leftovers = [name for name in os.listdir(os.path.dirname(self.root.host_path(USERS_CONF)))
                     if name.startswith("users.conf.")]
        self.assertEqual(leftovers, [])

    def test_a_password_with_blanks_and_backslashes_signs_in(self):
        password = " lead\\ing and\ttabs "
        self.root.passwords["spaced"] = password
        self.assertAnswered(self.admin(create_users(("spaced", "User", password))))
        self.assertAnswered(self.login("spaced", password))

    def test_a_user_written_by_onvif_user_signs_in_without_a_signal(self):
        password = self.new_password("tooled")
        run = subprocess.run([sys.executable, ONVIF_USER, "--root", self.root.path, "add", "tooled",
                              "--level", "User", "--password-env", "NEW_PASSWORD"],
                             env=dict(os.environ, NEW_PASSWORD=password), capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertAnswered(self.login("tooled", password))
        self.assertEqual(self.users()["tooled"], "User")


class Refusals(UsersTestCase):
    """Each refusal has its fault, and the file stays byte for byte."""

    def test_each_bad_change_is_refused_whole(self):
        cases = [
            ("an existing name", create_users(("viewer", "User", "pw")),
             OPERATION_PROHIBITED + ["ter:UsernameClash"]),
            ("one name twice", create_users(("twin", "User", "pw"), ("twin", "User", "pw")),
             OPERATION_PROHIBITED + ["ter:UsernameClash"]),
            ("a good user then a bad one", create_users(("good", "User", "pw"), ("bad name", "User", "pw")),
             INVALID_ARGUMENT),
            ("a name too long", create_users(("n" * 65, "User", "pw")),
             OPERATION_PROHIBITED + ["ter:UsernameTooLong"]),
            ("an empty name", create_users(("", "User", "pw")), OPERATION_PROHIBITED + ["ter:UsernameTooShort"]),
            ("a group header in the name", create_users(("x]\n[admin", "User", "pw")), INVALID_ARGUMENT),
            ("a control character in the name", create_users(("a&#9;b", "User", "pw")), INVALID_ARGUMENT),
            ("no password", create_users(("nopass", "User", None)), OPERATION_PROHIBITED + ["ter:Password"]),
            ("an empty password", create_users(("nopass", "User", "")), OPERATION_PROHIBITED + ["ter:Password"]),
            ("a line break in the password", create_users(("broken", "User", "a&#10;Level=Administrator")),
             INVALID_ARGUMENT),
            ("a password too long", create_users(("long", "User", "p" * 257)),
             OPERATION_PROHIBITED + ["ter:PasswordTooLong"]),
            ("level Anonymous", create_users(("anon", "Anonymous", "pw")),
             OPERATION_PROHIBITED + ["ter:AnonymousNotAllowed"]),
            ("an extended level", create_users(("ext", "Extended", "pw")), INVALID_ARGUMENT),
            ("no user at all", body("CreateUsers"), INVALID_ARGUMENT),
            ("more users than the device keeps",
             create_users(*((f"u{i}", "User", "pw") for i in range(98))),
             ["env:Receiver", "ter:Action", "ter:TooManyUsers"]),
            ("more users in one request than the device keeps",
             create_users(*((f"u{i}", "User", "pw") for i in range(150))),
             ["env:Receiver", "ter:Action", "ter:TooManyUsers"]),
            ("changing an unknown user", set_user(("nobody", "User", "pw")),
             INVALID_ARGUMENT + ["ter:UsernameMissing"]),
            ("changing a user without a password", set_user(("viewer", "User", None)),
             OPERATION_PROHIBITED + ["ter:PasswordTooWeak"]),
            ("lowering the last Administrator", set_user(("admin", "Operator", "pw")),
             INVALID_ARGUMENT + ["ter:FixedUser"]),
            ("removing an unknown user", delete_users("viewer", "nobody"),
             INVALID_ARGUMENT + ["ter:UsernameMissing"]),
            ("removing the last Administrator", delete_users("admin"), INVALID_ARGUMENT + ["ter:FixedUser"]),
        ]
        before = self.root.read(USERS_CONF)
        for name, request, chain in cases:
            with self.subTest(case=name):
                answer = self.admin(request)
                self.assertIsNotNone(answer.fault, answer.body)
                self.assertEqual(answer.fault.chain(), chain)
                self.assertEqual(self.root.read(USERS_CONF), before)
        self.assertAnswered(self.login("viewer", self.root.passwords["viewer"]))

    def test_another_administrator_may_remove_the_first(self):
        password = self.new_password("second")
        self.assertAnswered(self.admin(create_users(("second", "Administrator", password))))
        self.assertAnswered(self.admin(delete_users("admin")))
        self.assertNotAuthorized(self.admin(body("GetUsers")))
        answer = self.login("second", password, delete_users("second"))
        self.assertEqual(answer.fault.chain(), INVALID_ARGUMENT + ["ter:FixedUser"])

    def test_up_to_the_bound_of_users_they_are_all_kept(self):
        # The file holds 3 users; the device keeps 100.
        batch = [(f"u{i:02d}", "User", f"pw-{i}") for i in range(97)]
        self.assertAnswered(self.admin(create_users(*batch)))
        self.assertEqual(len(self.users()), 100)
        answer = self.admin(create_users(("onemore", "User", "pw")))
        self.assertEqual(answer.fault.chain(), ["env:Receiver", "ter:Action", "ter:TooManyUsers"])

    def test_concurrent_changes_lose_none_of_each_other(self):
        # Through the device and through onvif-user at once: the folder lock
        # orders them all.
        names = [f"c{i}" for i in range(8)]
        errors = []

        def create(name):
            answer = self.admin(create_users((name, "User", f"pw-{name}")))
            if answer.fault is not None:
                errors.append((name, answer.fault.chain()))

        def add_with_tool(name):
            run = subprocess.run([sys.executable, ONVIF_USER, "--root", self.root.path, "add", name,
                                  "--level", "User", "--password-env", "NEW_PASSWORD"],
                                 env=dict(os.environ, NEW_PASSWORD=f"pw-{name}"), capture_output=True,
                                 text=True, timeout=60)
            if run.returncode != 0:
                errors.append((name, run.stderr))

        threads = [threading.Thread(target=create, args=(name,)) for name in names]
        threads += [threading.Thread(target=add_with_tool, args=(f"t{i}",)) for i in range(3)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=120)
        self.assertEqual(errors, [])
        expected = set(names) | {"t0", "t1", "t2", "admin", "operator", "viewer"}
        self.assertEqual(set(self.users()), expected)


class RtspLogins(ReplayTestCase):
    """rtspd takes a change of the users file for the next login, without a
    signal and on a connection opened before the change."""

    def describe(self, connection):
        return connection.request("DESCRIBE", self.rtspd.uri(QUERY))

    def test_created_changed_and_removed_users_as_rtspd_sees_them(self):
        password = secrets.token_urlsafe(15)
        self.root.passwords["player"] = password
        early = RtspConnection("127.0.0.1", self.rtspd.port, "player", password)
        self.addCleanup(early.close)
        self.assertEqual(self.describe(early).status, 401)

        self.assertAnswered(self.daemon.call(create_users(("player", "User", password)), "admin"))
        self.assertEqual(self.describe(early).status, 200)
        with RtspConnection("127.0.0.1", self.rtspd.port, "player", password) as fresh:
            self.assertEqual(self.describe(fresh).status, 200)

        changed = secrets.token_urlsafe(15)
        self.root.passwords["player-changed"] = changed
        self.assertAnswered(self.daemon.call(set_user(("player", "User", changed)), "admin"))
        with RtspConnection("127.0.0.1", self.rtspd.port, "player", password) as old:
            self.assertEqual(self.describe(old).status, 401)
        with RtspConnection("127.0.0.1", self.rtspd.port, "player", changed) as new:
            self.assertEqual(self.describe(new).status, 200)

        self.assertAnswered(self.daemon.call(delete_users("player"), "admin"))
        with RtspConnection("127.0.0.1", self.rtspd.port, "player", changed) as gone:
            self.assertEqual(self.describe(gone).status, 401)


if __name__ == "__main__":
    unittest.main()
