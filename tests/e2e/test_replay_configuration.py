"""GetReplayConfiguration and SetReplayConfiguration over HTTP, against the real file."""

import configparser
import os
import subprocess
import unittest

from device import REPLAY_CONF, DeviceTestCase, client

CONFIG_MODIFY = ["env:Sender", "ter:InvalidArgVal", "ter:ConfigModify"]
STORAGE_FAILED = ["env:Receiver", "ter:Action"]
ORIGINAL = b"[ReplayConfiguration]\nSessionTimeout=PT60S\n"


def stored_keys(root):
    """The ReplayConfiguration group of the replay file, as written."""
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read_string(root.read(REPLAY_CONF).decode())
    return dict(parser["ReplayConfiguration"])


def set_body(text):
    return client.set_replay_configuration_body(text)


GET = client.get_replay_configuration_body()


class ReplayFileTestCase(DeviceTestCase):
    """The replay file starts as ORIGINAL."""

    def prepare_root(self, root):
        root.write(REPLAY_CONF, ORIGINAL)


class SetThenGet(ReplayFileTestCase):

    def test_operator_sets_and_reads_back_the_exact_text(self):
        self.assertAnswered(self.daemon.call(set_body("PT90S"), "operator"))
        answer = self.daemon.call(GET, "operator")
        self.assertAnswered(answer)
        self.assertEqual(client.session_timeout_of(answer), "PT90S")
        self.assertEqual(stored_keys(self.root), {"SessionTimeout": "PT90S"})

    def test_accepted_texts_are_stored_byte_for_byte(self):
        # Not normalised: each text comes back and sits in the file as sent.
        for text in ("PT0S", "-PT0S", "PT4294967295S", "P49710DT6H28M15S", "P1DT2H3M4S"):
            with self.subTest(text=text):
                self.assertAnswered(self.daemon.call(set_body(text), "admin"))
                self.assertEqual(stored_keys(self.root), {"SessionTimeout": text})
                answer = self.daemon.call(GET, "viewer")
                self.assertEqual(client.session_timeout_of(answer), text)

    def test_refused_texts_get_their_exact_reason_and_leave_the_file(self):
        cases = [
            ("P1Y", "The provided duration specifies undetermined length"),
            ("P1M", "The provided duration specifies undetermined length"),
            ("30S", "Parsing the provided duration failed"),
            ("", "Parsing the provided duration failed"),
            ("PT4294967296S", "The provided duration is too long"),
            ("P49710DT6H28M16S", "The provided duration is too long"),
            ("-PT4294967296S", "The provided duration is too long"),
            ("-PT1S", "The provided duration is too short"),
        ]
        for text, reason in cases:
            with self.subTest(text=text):
                answer = self.daemon.call(set_body(text), "operator")
                self.assertFault(answer, 400, CONFIG_MODIFY, reason)
                self.assertEqual(self.root.read(REPLAY_CONF), ORIGINAL)

    def test_a_request_without_configuration_is_refused(self):
        cases = {
            "no Configuration": "",
            "no SessionTimeout": f'<trp:Configuration xmlns:tt="{client.TT}"/>',
        }
        for name, content in cases.items():
            with self.subTest(case=name):
                body = f'<trp:SetReplayConfiguration xmlns:trp="{client.TRP}">{content}</trp:SetReplayConfiguration>'
                self.assertFault(self.daemon.call(body, "operator"), 400, CONFIG_MODIFY,
                                 "Parsing the provided duration failed")
                self.assertEqual(self.root.read(REPLAY_CONF), ORIGINAL)

    def test_requesters_below_their_level_touch_nothing(self):
        cases = [(set_body("PT90S"), "viewer"), (set_body("PT90S"), None), (GET, None)]
        for body, user in cases:
            with self.subTest(body=body[:30], user=user):
                self.assertRefused(self.daemon.call(body, user), user)
                self.assertEqual(self.root.read(REPLAY_CONF), ORIGINAL)


class StoredValues(DeviceTestCase):
    """What Get answers for whatever the file holds; Get never writes."""

    def test_stored_text_is_answered_or_replaced_by_the_default(self):
        cases = [
            ("P1M", "PT30S"),
            ("30S", "PT30S"),
            ("PT4294967296S", "PT30S"),
            ("-PT5S", "-PT5S"),
            ("PT1H", "PT1H"),
        ]
        for stored, answered in cases:
            with self.subTest(stored=stored):
                content = f"[ReplayConfiguration]\nSessionTimeout={stored}\n".encode()
                self.root.write(REPLAY_CONF, content)
                answer = self.daemon.call(GET, "viewer")
                self.assertAnswered(answer)
                self.assertEqual(client.session_timeout_of(answer), answered)
                self.assertEqual(self.root.read(REPLAY_CONF), content)

    def test_missing_value_is_a_storage_fault_not_the_default(self):
        cases = {
            "no file": None,
            "no group": b"[Other]\nSessionTimeout=PT60S\n",
            "no key": b"[ReplayConfiguration]\nOther=1\n",
        }
        for name, content in cases.items():
            with self.subTest(case=name):
                self.root.put(REPLAY_CONF, content)
                self.assertFault(self.daemon.call(GET, "viewer"), 500, STORAGE_FAILED)


def can_make_private_mounts():
    probe = subprocess.run(["unshare", "-m", "true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
    return probe.returncode == 0


class UnwritableReplayFolder(ReplayFileTestCase):
    """The daemon cannot write the replay folder: a storage fault, the old file intact."""

    def daemon_prefix(self, root):
        folder = os.path.dirname(root.host_path(REPLAY_CONF))
        if os.geteuid() != 0:
            os.chmod(folder, 0o555)
            self.addCleanup(os.chmod, folder, 0o755)
            return ()
        if not can_make_private_mounts():
            self.skipTest("root without private mount namespaces")
        # Root ignores mode bits but not a read-only mount; the mount lives
        # only in the daemon's own namespace.
        script = ('mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" '
                  '&& shift && exec "$@"')
        return ("unshare", "-m", "sh", "-c", script, "sh", folder)

    def test_write_failure_is_a_storage_fault_and_keeps_the_old_file(self):
        folder = os.path.dirname(self.root.host_path(REPLAY_CONF))
        before = sorted(os.listdir(folder))
        answer = self.daemon.call(set_body("PT90S"), "operator")
        self.assertFault(answer, 500, STORAGE_FAILED)
        # The reason is the library's message: it names the device path,
        # never where the root lies on the host.
        self.assertIn(REPLAY_CONF, answer.fault.reason)
        self.assertNotIn(self.root.path, answer.fault.reason)
        self.assertEqual(self.root.read(REPLAY_CONF), ORIGINAL)
        self.assertEqual(sorted(os.listdir(folder)), before)
        answer = self.daemon.call(GET, "operator")
        self.assertEqual(client.session_timeout_of(answer), "PT60S")


if __name__ == "__main__":
    unittest.main()
