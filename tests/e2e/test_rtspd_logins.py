"""rtspd slows password guessing down as wsd does: wrong RTSP Digest
credentials count against their client's address (behind wsd's tunnel relay
the tunnelled client's own), and an address that must wait is answered 503
with Retry-After, its credentials unchecked."""

import re
import time
import unittest
import urllib.parse

from replay_stream import ReplayTestCase
from rtsp_client import RtspConnection, TunnelledRtspConnection

QUERY = "onvifreplayid=Recording-1&onvifreplayext=1&streamtype=unicast&session_timeout=60"
WRONG = "not-the-password"
# The policy's free failures: the next one brings the first wait (1 s), the
# waits then double up to 8 s.
FREE_FAILURES = 5
# Guesses enough to meet a wait however slowly they are answered.
MAX_GUESSES = 12
# Failures an account takes at once from all addresses together.
ACCOUNT_BURST = 20
# A newcomer is owed an answer within 100 ms; a loaded machine gets ten times that.
NEWCOMER_SECONDS = 1.0


class LoginThrottleCase(ReplayTestCase):

    def uri(self):
        return self.rtspd.uri(QUERY)

    def direct(self, source, user=None, password=None):
        connection = RtspConnection("127.0.0.1", self.rtspd.port, user, password, source=source)
        self.addCleanup(connection.close)
        return connection

    def describe(self, connection, headers=None):
        return connection.request("DESCRIBE", self.uri(), headers)

    def guess_until_refused(self, connection):
        """DESCRIBE with connection's (wrong) password until one is refused
        unchecked; the statuses in order, and the last answer."""
        statuses = []
        while len(statuses) < MAX_GUESSES and 503 not in statuses:
            answer = self.describe(connection)
            statuses.append(answer.status)
        return statuses, answer

    def assertMadeToWait(self, statuses, answer):
        # The free failures and the one that brings the first wait are
        # checked and refused as ever.
        self.assertEqual(statuses[:FREE_FAILURES + 1], [401] * (FREE_FAILURES + 1), statuses)
        self.assertEqual(statuses[-1], 503, statuses)
        self.assertEqual(set(statuses[:-1]), {401}, statuses)
        self.assertIn(int(answer.header("Retry-After")), range(1, 9))
        self.assertIsNone(answer.header("WWW-Authenticate"))

class DirectLogins(LoginThrottleCase):

    def test_wrong_passwords_make_their_address_wait(self):
        guesser = self.direct("127.0.0.2", "viewer", WRONG)
        self.assertMadeToWait(*self.guess_until_refused(guesser))
        # Meanwhile the address's credentials are not looked at, right or not,
        # and another address plays.
        password = self.root.passwords["viewer"]
        self.assertEqual(self.describe(self.direct("127.0.0.2", "viewer", password)).status, 503)
        self.assertEqual(self.describe(self.direct("127.0.0.3", "viewer", password)).status, 200)
        self.wait_for_log(r"127\.0\.0\.2: RTSP login as viewer failed")
        self.wait_for_log(r"127\.0\.0\.2: RTSP login as viewer refused unchecked")

    def test_unknown_users_count_too(self):
        guesser = self.direct("127.0.0.4", "nobody", WRONG)
        self.assertMadeToWait(*self.guess_until_refused(guesser))
        self.wait_for_log(r"127\.0\.0\.4: RTSP login as an unknown user failed")

    def guess_from_fresh_addresses(self, user, network, guesses):
        """Statuses of guesses of user's password, each from an address of
        network (127.N) never used before, so that only the account's bound
        can slow them."""
        return [self.describe(self.direct(f"127.{network}.{n // 250}.{n % 250 + 1}", user, WRONG)).status
                for n in range(guesses)]

    def test_unknown_names_are_slowed_as_accounts_are(self):
        # The account's 20 at once, its network's share, and then more.
        statuses = {name: self.guess_from_fresh_addresses(name, network, ACCOUNT_BURST + 4)
                    for name, network in (("viewer", 1), ("nobody", 2))}
        self.assertEqual(statuses["viewer"], statuses["nobody"])
        self.assertEqual(statuses["viewer"][:ACCOUNT_BURST], [401] * ACCOUNT_BURST)
        self.assertEqual(statuses["viewer"][-1], 503)

    def test_a_viewer_on_a_new_address_gets_in_while_its_password_is_guessed(self):
        statuses = self.guess_from_fresh_addresses("viewer", 1, ACCOUNT_BURST + 4)
        self.assertEqual(statuses[-1], 503)
        # Past the account's bound, another network's newcomer is checked.
        started = time.monotonic()
        self.assertEqual(self.describe(self.direct("127.0.0.9", "viewer", self.root.passwords["viewer"])).status,
                         200)
        self.assertLess(time.monotonic() - started, NEWCOMER_SECONDS)
        # The guessers' network has used its share.
        self.assertEqual(self.guess_from_fresh_addresses("viewer", 1, 1), [503])

    def wrong_answer(self, nonce):
        return (f'Digest username="viewer", realm="GStreamer RTSP Server", nonce="{nonce}", '
                f'uri="{self.uri()}", response="0123456789abcdef0123456789abcdef"')

    def nonce_of_another_connection(self, source):
        """A nonce rtspd gave another connection of source's, never used."""
        with self.direct(source) as connection:
            challenge = self.describe(connection).header("WWW-Authenticate")
        return re.search(r'nonce="([^"]+)"', challenge).group(1)

    def test_what_tells_nothing_of_the_password_never_counts(self):
        cases = [
            ("no credentials", "127.0.1.1", lambda source: None),
            ("a nonce rtspd never gave out", "127.0.1.2", lambda source: self.wrong_answer("00c0ffee00c0ffee")),
            ("a nonce given to another connection", "127.0.1.3",
             lambda source: self.wrong_answer(self.nonce_of_another_connection(source))),
            ("Digest without a response", "127.0.1.4", lambda source: 'Digest username="viewer"'),
        ]
        for what, source, authorization in cases:
            with self.subTest(what):
                # A connection per request: every request is a player's first.
                for _ in range(20):
                    given = authorization(source)
                    headers = {"Authorization": given} if given else {}
                    # Closed after: an address keeps a bounded number open.
                    with self.direct(source) as connection:
                        self.assertEqual(self.describe(connection, headers).status, 401)
                right = self.direct(source, "viewer", self.root.passwords["viewer"])
                self.assertEqual(self.describe(right).status, 200)

    def test_a_success_forgets_the_failures(self):
        password = self.root.passwords["viewer"]
        for _ in range(3):
            guesser = self.direct("127.0.0.5", "viewer", WRONG)
            for _ in range(FREE_FAILURES):
                self.assertEqual(self.describe(guesser).status, 401)
            self.assertEqual(self.describe(self.direct("127.0.0.5", "viewer", password)).status, 200)


class TunnelledLogins(LoginThrottleCase):

    def tunnelled(self, source, cookie, user=None, password=None, extra=""):
        wsd = urllib.parse.urlsplit(self.daemon.base_url)
        connection = TunnelledRtspConnection(wsd.hostname, wsd.port, self.target(), cookie,
                                             user, password, source=source, extra=extra)
        self.addCleanup(connection.close)
        self.assertEqual(connection.http_status, 200)
        return connection

    def target(self):
        return urllib.parse.urlsplit(self.uri())._replace(scheme="", netloc="").geturl() + "&tunnel=RTSP"

    def uri(self):
        wsd = urllib.parse.urlsplit(self.daemon.base_url)
        return f"rtsp://{wsd.netloc}/onvif-media/record/play.zel?{QUERY}"

    def test_a_tunnelled_guesser_does_not_block_other_tunnelled_viewers(self):
        # The guesser names the viewer's address itself: rtspd takes the one
        # wsd saw.
        guesser = self.tunnelled("127.0.0.2", "guesser1", "viewer", WRONG,
                                 extra="X-Forwarded-For: 127.0.0.3\r\n")
        self.assertMadeToWait(*self.guess_until_refused(guesser))
        password = self.root.passwords["viewer"]
        # At once, while the guesser's address still waits (its first wait
        # is short); the viewer's own address is not made to wait at all.
        self.assertEqual(self.describe(self.tunnelled("127.0.0.2", "guesser2", "viewer", password)).status, 503)
        self.assertEqual(self.describe(self.tunnelled("127.0.0.3", "viewer1", "viewer", password)).status, 200)
        self.wait_for_log(r"127\.0\.0\.2: RTSP login as viewer failed")

    def test_a_tunnelled_viewer_on_a_new_address_gets_in_while_its_password_is_guessed(self):
        cookies = iter(f"guess{n}" for n in range(ACCOUNT_BURST + 4))
        statuses = [self.describe(self.tunnelled(f"127.1.0.{n + 1}", next(cookies), "viewer", WRONG)).status
                    for n in range(ACCOUNT_BURST + 4)]
        self.assertEqual(statuses[-1], 503)
        password = self.root.passwords["viewer"]
        self.assertEqual(self.describe(self.tunnelled("127.0.0.9", "viewer9", "viewer", password)).status, 200)


if __name__ == "__main__":
    unittest.main()
