"""wsd --access-log: a line per answered request, saying who asked for what
and how it went, and never a secret."""

import base64
import re
import unittest

from device import DeviceTestCase, client

LINE = re.compile(r"^ACCESS: client=(?P<client>\S+) user=(?P<user>\S+) "
                  r"auth=(?P<auth>none|token|digest|digest\+token) service=(?P<service>\S+) "
                  r"operation=(?P<operation>\S+) status=(?P<status>\d{3}) fault=(?P<fault>\S+) "
                  r"time=\d+\.\d{3}ms$")


class AccessLogTestCase(DeviceTestCase):

    def access_lines(self):
        return [line for line in self.daemon.stderr_text().splitlines()
                if line.startswith("ACCESS:")]


class AccessLog(AccessLogTestCase):

    def daemon_arguments(self):
        return ("--access-log",)

    def test_one_line_per_answer_with_its_facts_and_no_secret(self):
        admin = self.root.credentials("admin")
        sent_tokens = []

        def signed(body):
            token = client.username_token(admin)
            sent_tokens.append(token)
            return client.post(self.daemon.url, client.envelope(body, token))

        digest = client.Digest(admin)
        cases = [
            ("anonymous, no login needed",
             lambda: self.daemon.call(client.get_service_capabilities_body()),
             ("-", "none", "replay", "GetServiceCapabilities", "200", "-")),
            ("token, success",
             lambda: signed(client.get_replay_uri_body("Recording-1")),
             ("admin", "token", "replay", "GetReplayUri", "200", "-")),
            ("token, a fault of the operation",
             lambda: signed(client.get_replay_uri_body("No-Such-Recording")),
             ("admin", "token", "replay", "GetReplayUri", "400", "ter:InvalidArgVal/ter:NoRecording")),
            ("anonymous, challenged",
             lambda: self.daemon.call(client.get_replay_configuration_body()),
             ("-", "none", "replay", "GetReplayConfiguration", "401", "ter:NotAuthorized")),
            ("digest, success after the challenge",
             lambda: client.call(self.daemon.url, client.get_replay_configuration_body(), digest=digest),
             ("admin", "digest", "replay", "GetReplayConfiguration", "200", "-")),
            ("token with a wrong password",
             lambda: client.call(self.daemon.url, client.get_replay_configuration_body(),
                                 client.Credentials("admin", "wrong-password")),
             ("-", "token", "replay", "GetReplayConfiguration", "400", "ter:NotAuthorized")),
            ("device service, digest of a wrong password",
             lambda: client.call(self.daemon.base_url + "/onvif/device_service",
                                 '<tds:GetScopes xmlns:tds="http://www.onvif.org/ver10/device/wsdl"/>',
                                 digest=client.Digest(client.Credentials("admin", "wrong-password"))),
             ("-", "digest", "device", "GetScopes", "401", "ter:NotAuthorized")),
            ("no envelope",
             lambda: self.daemon.post(b"not xml"),
             ("-", "none", "-", "-", "400", "ter:WellFormed")),
        ]
        for name, send, line in cases:
            with self.subTest(name):
                before = len(self.access_lines())
                answer = send()
                self.assertEqual(str(answer.status), line[4])
                added = self.access_lines()[before:]
                # A digest login that is challenged first is two requests.
                self.assertIn(len(added), (1, 2) if "digest" in name else (1,), added)
                found = LINE.match(added[-1])
                self.assertIsNotNone(found, added[-1])
                self.assertEqual((found["client"], found["user"], found["auth"], found["service"],
                                  found["operation"], found["status"], found["fault"]),
                                 ("127.0.0.1", *line))

        log = self.daemon.stderr_text()
        secrets = ["wrong-password", *self.root.passwords.values()]
        for token in sent_tokens:
            secrets += re.findall(r"<wsse:(?:Password|Nonce)[^>]*>([^<]+)<", token)
        if digest.challenge:
            secrets.append(digest.challenge["nonce"])
        for secret in secrets:
            self.assertNotIn(secret, log)
            self.assertNotIn(base64.b64encode(secret.encode()).decode(), log)
        self.assertNotIn("response=", log)


class AccessLogOff(AccessLogTestCase):

    def test_no_lines_unless_asked_for(self):
        self.assertEqual(self.daemon.call(client.get_service_capabilities_body()).status, 200)
        self.assertEqual(self.access_lines(), [])


if __name__ == "__main__":
    unittest.main()
