"""HTTP Digest logins: the client's Digest answers, then wsd checking them."""

import http.server
import secrets
import shutil
import subprocess
import threading
import unittest

from device import GUARD_SECONDS, USERS_CONF, DeviceTestCase, client
from test_access import OPERATIONS, PERMITTED
from test_client import CommandRunner

# The worked example of RFC 7616: a challenge and the answers to it.
RFC_CHALLENGE = ('Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm={}, '
                 'nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", '
                 'opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS"')
RFC_CNONCE = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ"
RFC_RESPONSES = {"MD5": "8ca523f5e9506fed4657c9700eebdbec",
                 "SHA-256": "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"}

SERVICES = "/onvif/services"
NON_ASCII_USER = "jürgen"


def fields(authorization):
    """The parameters of an Authorization value."""
    [(scheme, parameters)] = client.parse_challenges([authorization])
    return parameters


def challenge(nonce, algorithm="SHA-256", stale=False):
    return (f'Digest realm="ONVIF", qop="auth", algorithm={algorithm}, nonce="{nonce}"'
            + (", stale=true" if stale else ""))


class DigestAnswers(unittest.TestCase):
    """The client's side alone: challenge choice, hashes, counts."""

    def rfc_digest(self, user="Mufasa"):
        return client.Digest(client.Credentials(user, "Circle of Life"), cnonce=lambda: RFC_CNONCE)

    def test_rfc_7616_example(self):
        for algorithm, response in RFC_RESPONSES.items():
            with self.subTest(algorithm=algorithm):
                digest = self.rfc_digest()
                self.assertTrue(digest.take_challenge([RFC_CHALLENGE.format(algorithm)]))
                sent = fields(digest.authorization("GET", "/dir/index.html"))
                self.assertEqual(sent, {
                    "username": "Mufasa", "realm": "http-auth@example.org",
                    "uri": "/dir/index.html", "algorithm": algorithm,
                    "nonce": "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", "nc": "00000001",
                    "cnonce": RFC_CNONCE, "qop": "auth", "response": response,
                    "opaque": "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS"})

    def test_the_preferred_answerable_challenge_is_taken(self):
        sha256, md5 = challenge("a", "SHA-256"), challenge("b", "MD5")
        cases = [
            ("SHA-256 then MD5", [sha256, md5], "SHA-256"),
            ("MD5 then SHA-256", [md5, sha256], "SHA-256"),
            ("both in one header", [f"{md5}, {sha256}"], "SHA-256"),
            ("MD5 only", ['Basic realm="x"', md5], "MD5"),
            ("no algorithm means MD5", ['Digest realm="ONVIF", qop="auth", nonce="c"'], "MD5"),
            ("unsupported algorithm", [challenge("d", "SHA-512-256")], None),
            ("no qop auth", ['Digest realm="ONVIF", qop="auth-int", nonce="e"'], None),
            ("no nonce", ['Digest realm="ONVIF", qop="auth"'], None),
            ("not Digest", ['Basic realm="ONVIF"'], None),
            ("nothing", [], None),
        ]
        for name, values, algorithm in cases:
            with self.subTest(case=name):
                digest = self.rfc_digest()
                self.assertEqual(digest.take_challenge(values), algorithm is not None)
                if algorithm is not None:
                    self.assertEqual(fields(digest.authorization("POST", "/"))["algorithm"], algorithm)

    def test_nonce_count_runs_per_nonce(self):
        digest = self.rfc_digest()
        self.assertIsNone(digest.authorization("POST", "/"))
        digest.take_challenge([challenge("first")])
        counts = [fields(digest.authorization("POST", "/"))["nc"] for _ in range(3)]
        self.assertEqual(counts, ["00000001", "00000002", "00000003"])
        digest.take_challenge([challenge("second")])
        self.assertEqual(fields(digest.authorization("POST", "/"))["nc"], "00000001")

    def test_user_names_that_need_care(self):
        cases = [
            # The RFC's own example of the extended notation.
            ("J\u00e4s\u00f8n Doe", "username*=UTF-8''J%C3%A4s%C3%B8n%20Doe"),
            ('quote" back\\slash', 'username="quote\\" back\\\\slash"'),
        ]
        for user, sent in cases:
            with self.subTest(user=user):
                digest = self.rfc_digest(user)
                digest.take_challenge([challenge("n")])
                authorization = digest.authorization("POST", "/")
                self.assertIn(sent, authorization)
                self.assertEqual(fields(authorization)["response"], client.digest_response(
                    "SHA-256", user, "ONVIF", "Circle of Life", "POST", "/", "n", "00000001",
                    RFC_CNONCE))


class ScriptedServer(http.server.ThreadingHTTPServer):
    """Answers POSTs with the statuses and challenges of a script, in turn,
    and keeps the Authorization each request carried."""

    def __init__(self, script):
        self.script = list(script)
        self.authorizations = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(handler):
                handler.rfile.read(int(handler.headers["Content-Length"]))
                self.authorizations.append(handler.headers.get("Authorization"))
                status, challenges = self.script.pop(0)
                handler.send_response(status)
                for value in challenges:
                    handler.send_header("WWW-Authenticate", value)
                handler.send_header("Content-Length", "0")
                handler.end_headers()

            def log_message(handler, *arguments):
                pass

        super().__init__(("127.0.0.1", 0), Handler)


class DigestRetries(unittest.TestCase):
    """When the client asks again, against a scripted server."""

    def exchange(self, script, calls=1):
        server = ScriptedServer(script)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(thread.join, GUARD_SECONDS)
        self.addCleanup(server.shutdown)
        self.addCleanup(server.server_close)
        url = f"http://127.0.0.1:{server.server_address[1]}{SERVICES}"
        digest = client.Digest(client.Credentials("viewer", "secret"))
        statuses = [client.post(url, b"<x/>", timeout=GUARD_SECONDS, digest=digest).status
                    for _ in range(calls)]
        sent = [None if value is None else (fields(value)["nonce"], fields(value)["nc"])
                for value in server.authorizations]
        return statuses, sent

    def test_cases(self):
        cases = [
            ("first challenge answered",
             [(401, [challenge("A")]), (200, [])], 1,
             [200], [None, ("A", "00000001")]),
            ("stale nonce replaced without failing",
             [(401, [challenge("A")]), (200, []), (401, [challenge("B", stale=True)]), (200, [])], 2,
             [200, 200], [None, ("A", "00000001"), ("A", "00000002"), ("B", "00000001")]),
            ("nonce kept for the next request",
             [(401, [challenge("A")]), (200, []), (200, [])], 2,
             [200, 200], [None, ("A", "00000001"), ("A", "00000002")]),
            ("wrong credentials not asked again",
             [(401, [challenge("A")]), (401, [challenge("B")])], 1,
             [401], [None, ("A", "00000001")]),
            ("a second stale nonce ends it",
             [(401, [challenge("A")]), (200, []), (401, [challenge("B", stale=True)]),
              (401, [challenge("C", stale=True)])], 2,
             [200, 401], [None, ("A", "00000001"), ("A", "00000002"), ("B", "00000001")]),
            ("no answerable challenge",
             [(401, ['Basic realm="x"'])], 1, [401], [None]),
        ]
        for name, script, calls, statuses, sent in cases:
            with self.subTest(case=name):
                self.assertEqual(self.exchange(script, calls), (statuses, sent))


class DigestLogins(CommandRunner, DeviceTestCase):
    """wsd checking Digest answers."""

    def prepare_root(self, root):
        root.passwords[NON_ASCII_USER] = secrets.token_urlsafe(15)
        users = root.read(USERS_CONF).decode()
        root.write(USERS_CONF, users + f"[{NON_ASCII_USER}]\nLevel=User\n"
                                       f"Password={root.passwords[NON_ASCII_USER]}\n", 0o600)

    def digest(self, user, password=None):
        password = self.root.passwords[user] if password is None else password
        return client.Digest(client.Credentials(user, password))

    def primed(self, user, password=None):
        """A Digest client holding the challenge an anonymous refusal brought."""
        digest = self.digest(user, password)
        refusal = self.daemon.call(OPERATIONS["GetReplayConfiguration"])
        self.assertChallenged(refusal)
        self.assertTrue(digest.take_challenge(refusal.header_values("WWW-Authenticate")))
        return digest

    def digest_call(self, operation, digest, **transport):
        return client.call(self.daemon.url, OPERATIONS[operation], digest=digest, **transport)

    def test_the_command_logs_in_with_digest_at_each_level(self):
        commands = {"GetServiceCapabilities": ("capabilities",),
                    "GetReplayUri": ("get-uri", "Recording-1"),
                    "GetReplayConfiguration": ("get-config",),
                    "SetReplayConfiguration": ("set-config", "PT60S")}
        for user in ("viewer", "operator", "admin"):
            for operation, arguments in commands.items():
                with self.subTest(user=user, operation=operation):
                    completed = self.run_command(*arguments, user=user, options=("--digest",))
                    if operation in PERMITTED[user]:
                        self.assertEqual(completed.returncode, 0, completed.stderr)
                    else:
                        self.assertEqual(completed.returncode, 1)
                        self.assertTrue(completed.stderr.startswith(
                            "fault: env:Sender / ter:NotAuthorized\n"), completed.stderr)

    @unittest.skipUnless(shutil.which("curl"), "curl is not installed")
    def test_curl_logs_in_with_digest(self):
        for user in ("viewer", NON_ASCII_USER):
            with self.subTest(user=user):
                # The credentials go through curl's standard input, not its command line.
                completed = subprocess.run(
                    ["curl", "--silent", "--show-error", "--config", "-", "--digest",
                     "--header", "Content-Type: application/soap+xml; charset=utf-8",
                     "--data-binary", client.envelope(OPERATIONS["GetReplayConfiguration"]).decode(),
                     "--write-out", "\n%{http_code}", self.daemon.url],
                    input=f'user = "{user}:{self.root.passwords[user]}"\n'.encode(),
                    capture_output=True, timeout=GUARD_SECONDS)
                body, _, status = completed.stdout.rpartition(b"\n")
                self.assertEqual((completed.returncode, status), (0, b"200"), completed.stderr)
                self.assertEqual(client.session_timeout_of(client.read_answer(200, "", body)), "PT60S")

    def test_the_clients_digest_logs_in_a_non_ascii_user(self):
        self.assertAnswered(self.digest_call("GetReplayConfiguration", self.digest(NON_ASCII_USER)))

    def test_wrong_credentials_get_a_fresh_challenge(self):
        cases = {"wrong password": ("viewer", "not-" + self.root.passwords["viewer"]),
                 "unknown user": ("nobody", self.root.passwords["viewer"])}
        for name, (user, password) in cases.items():
            with self.subTest(case=name):
                digest = self.primed(user, password)
                used = digest.challenge["nonce"]
                answer = self.digest_call("GetReplayConfiguration", digest)
                self.assertChallenged(answer)
                nonces = {fields(value)["nonce"] for value in answer.header_values("WWW-Authenticate")}
                self.assertNotIn(used, nonces)

    def test_a_nonce_count_is_accepted_once(self):
        digest = self.primed("viewer")
        message = client.envelope(OPERATIONS["GetReplayConfiguration"])
        authorization = {"Authorization": digest.authorization("POST", SERVICES)}
        self.assertAnswered(client.post(self.daemon.url, message, headers=authorization))
        self.assertChallenged(client.post(self.daemon.url, message, headers=authorization))
        # The next count of the same nonce still gets in.
        self.assertAnswered(self.digest_call("GetReplayConfiguration", digest))

    def test_what_needs_no_credentials_is_answered_without_challenge(self):
        answer = self.daemon.call(OPERATIONS["GetServiceCapabilities"])
        self.assertAnswered(answer)
        self.assertEqual(answer.header_values("WWW-Authenticate"), [])

    def test_digest_and_token_together(self):
        viewer = self.root.credentials("viewer")
        cases = [
            ("same user", "viewer", None, viewer, 200),
            ("token names another user", "viewer", None, self.root.credentials("operator"), 400),
            ("bad digest, good token", "viewer", "not-" + self.root.passwords["viewer"], viewer, 401),
        ]
        for name, user, password, token, status in cases:
            with self.subTest(case=name):
                answer = client.call(self.daemon.url, OPERATIONS["GetReplayConfiguration"], token,
                                     digest=self.primed(user, password))
                if status == 200:
                    self.assertAnswered(answer)
                elif status == 400:
                    self.assertNotAuthorized(answer)
                else:
                    self.assertChallenged(answer)

    def test_repeated_failures_throttle_only_their_address(self):
        wrong = self.primed("viewer", "not-" + self.root.passwords["viewer"])
        # Five failures cost nothing; the throttle then blocks for a time,
        # doubling with each further failure.
        for _ in range(5):
            self.assertChallenged(self.digest_call("GetReplayConfiguration", wrong))
        for _ in range(10):
            answer = self.digest_call("GetReplayConfiguration", wrong)
            if answer.status == 429:
                break
            self.assertChallenged(answer)
        self.assertEqual(answer.status, 429)
        [retry_after] = answer.header_values("Retry-After")
        self.assertIn(int(retry_after), range(1, 9))
        # Another address logs in, and what needs no login is still served.
        self.assertAnswered(self.digest_call("GetReplayConfiguration", self.digest("viewer"),
                                             source_address=("127.0.0.2", 0)))
        self.assertAnswered(self.daemon.call(OPERATIONS["GetServiceCapabilities"]))


if __name__ == "__main__":
    unittest.main()
