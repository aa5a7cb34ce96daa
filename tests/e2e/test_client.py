"""The onvif-replay command against a running daemon."""

import os
import subprocess
import sys
import unittest

from device import GUARD_SECONDS, TOOLS, DeviceTestCase, client

COMMAND = os.path.join(TOOLS, "onvif-replay")


class CommandRunner:
    """Runs the command against self.daemon with the passwords of self.root."""

    def run_command(self, *arguments, user=None, url=None, stdin=None, options=(), env=None):
        """Runs onvif-replay; with user, the password travels in an environment variable.
        env: further environment variables."""
        environment = dict(os.environ, **(env or {}))
        options = ["--url", url or self.daemon.url, *options]
        if user is not None:
            environment["E2E_PASSWORD"] = self.root.passwords[user]
            options += ["--user", user, "--password-env", "E2E_PASSWORD"]
        completed = subprocess.run([sys.executable, COMMAND, *options, *arguments],
                                   input=stdin, capture_output=True, text=True,
                                   env=environment, timeout=GUARD_SECONDS)
        for password in self.root.passwords.values():
            self.assertNotIn(password, completed.stdout + completed.stderr)
        return completed


class Command(CommandRunner, DeviceTestCase):

    def test_answers_are_printed(self):
        rtsp = ("rtsp://127.0.0.1/onvif-media/record/play.zel?onvifreplayid=Recording-2"
                "&onvifreplayext=1&streamtype=unicast&session_timeout=60")
        http = (f"{self.daemon.base_url}/onvif-media/record/play.zel?onvifreplayid=Recording-2"
                "&onvifreplayext=1&streamtype=multicast&session_timeout=60&tunnel=RTSP&tunnel=TCP")
        cases = [
            (("get-uri", "Recording-2"), rtsp),
            (("get-uri", "Recording-2", "--protocol", "HTTP", "--stream", "RTP-Multicast",
              "--tunnel", "RTSP", "--tunnel", "TCP"), http),
            (("get-uri", "Recording-2", "--protocol", "HTTP", "--stream", "RTP-Multicast",
              "--tunnel", "RTSP", "TCP"), http),
            (("get-config",), "PT60S"),
        ]
        for arguments, printed in cases:
            with self.subTest(arguments=arguments):
                completed = self.run_command(*arguments, user="viewer")
                self.assertEqual((completed.returncode, completed.stdout, completed.stderr),
                                 (0, printed + "\n", ""))

    def test_set_config_then_get_config(self):
        self.assertEqual(self.run_command("set-config", "PT2M", user="operator").returncode, 0)
        self.assertEqual(self.run_command("get-config", user="viewer").stdout, "PT2M\n")

    def test_capabilities_are_printed_as_xml(self):
        completed = self.run_command("capabilities")
        self.assertEqual(completed.returncode, 0)
        capabilities = client.ET.fromstring(completed.stdout)
        self.assertEqual(capabilities.tag, f"{{{client.TRP}}}Capabilities")
        self.assertEqual(capabilities.get("SessionTimeoutRange"), "0 4294967295")

    def test_faults_are_printed_with_a_nonzero_status(self):
        cases = [
            (("set-config", "P1Y"), "operator",
             "fault: env:Sender / ter:InvalidArgVal / ter:ConfigModify\n"
             "reason: The provided duration specifies undetermined length\n"),
            (("get-uri", "Recording-9"), "viewer",
             "fault: env:Sender / ter:InvalidArgVal / ter:NoRecording\n"
             "reason: The recording does not exist.\n"),
            (("set-config", "PT90S"), "viewer", None),
            (("get-config",), None, None),
        ]
        for arguments, user, printed in cases:
            with self.subTest(arguments=arguments, user=user):
                completed = self.run_command(*arguments, user=user)
                self.assertEqual(completed.returncode, 1)
                self.assertEqual(completed.stdout, "")
                if printed is None:
                    self.assertTrue(completed.stderr.startswith(
                        "fault: env:Sender / ter:NotAuthorized\n"), completed.stderr)
                else:
                    self.assertEqual(completed.stderr, printed)

    def test_raw_sends_the_body_from_a_file_or_standard_input(self):
        path = os.path.join(self.root.scratch, "body.xml")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(client.get_replay_configuration_body())
        for arguments, stdin in ((("raw", path), None),
                                 (("raw", "-"), client.get_replay_configuration_body())):
            with self.subTest(arguments=arguments):
                completed = self.run_command(*arguments, user="viewer", stdin=stdin)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                answer = client.read_answer(200, "", completed.stdout.encode())
                self.assertEqual(client.session_timeout_of(answer), "PT60S")

    def test_password_from_a_file(self):
        path = os.path.join(self.root.scratch, "password")
        with open(path, "w", encoding="utf-8") as stream:
            stream.write(self.root.passwords["viewer"] + "\n")
        completed = self.run_command("--user", "viewer", "--password-file", path, "get-config")
        self.assertEqual((completed.returncode, completed.stdout), (0, "PT60S\n"))

    def test_usage_errors(self):
        secret = self.root.passwords["admin"]
        cases = [
            ("--password", secret, "get-config"),
            (f"--password={secret}", "get-config"),
            ("--user", "admin", "get-config"),
            ("--password-env", "E2E_UNSET_VARIABLE", "--user", "admin", "get-config"),
            ("get-uri", "Recording-1", "--protocol", "SCTP"),
            ("frobnicate",),
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments[0]):
                completed = self.run_command(*arguments)
                self.assertEqual(completed.returncode, 2)
                self.assertNotIn(secret, completed.stderr)

    def test_unknown_path_and_no_service(self):
        cases = [
            (self.daemon.base_url + "/onvif/unknown", 3, "HTTP 404"),
            ("http://127.0.0.1:1/onvif/services", 3, "onvif-replay: http://127.0.0.1:1/"),
        ]
        for url, status, printed in cases:
            with self.subTest(url=url):
                completed = self.run_command("capabilities", url=url)
                self.assertEqual(completed.returncode, status)
                self.assertIn(printed, completed.stderr)


if __name__ == "__main__":
    unittest.main()
