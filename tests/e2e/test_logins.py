"""A busy account against the replay memory and the login throttle, over HTTP."""

import http.client
import threading
import unittest
import urllib.parse

from device import GUARD_SECONDS, DeviceTestCase, client
from test_access import OPERATIONS

CONNECTIONS = 8
# More tokens within one second of Created than a per-user share of a few
# thousand would hold.
BURST = 4800


def request_headers():
    return {"Content-Type": "application/soap+xml; charset=utf-8"}


class Logins(DeviceTestCase):

    def keep_alive_statuses(self, messages):
        """Posts messages on one keep-alive connection; the statuses in order."""
        parts = urllib.parse.urlsplit(self.daemon.url)
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=GUARD_SECONDS)
        statuses = []
        try:
            for message in messages:
                connection.request("POST", parts.path, body=message, headers=request_headers())
                response = connection.getresponse()
                response.read()
                statuses.append(response.status)
        finally:
            connection.close()
        return statuses

    def test_one_accounts_burst_is_served_and_every_replay_refused(self):
        viewer = self.root.credentials("viewer")
        # Created to the second, as most clients write it: the whole burst in one.
        created = client.utc_timestamp()
        messages = [client.envelope(OPERATIONS["GetReplayConfiguration"],
                                    client.username_token(viewer, created=created))
                    for _ in range(BURST)]
        share = len(messages) // CONNECTIONS
        results = [None] * CONNECTIONS

        def worker(index):
            results[index] = self.keep_alive_statuses(messages[index * share:(index + 1) * share])

        threads = [threading.Thread(target=worker, args=(i,)) for i in range(CONNECTIONS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(GUARD_SECONDS)
        statuses = [status for result in results for status in result]
        self.assertEqual(len(statuses), share * CONNECTIONS)
        self.assertEqual(statuses.count(200), len(statuses))

        for index in (0, len(statuses) // 2, len(statuses) - 1):
            with self.subTest(replayed=index):
                self.assertNotAuthorized(self.daemon.post(messages[index]))
        # Neither the burst nor the replays slowed the address down.
        self.assertAnswered(client.call(self.daemon.url, OPERATIONS["GetReplayConfiguration"],
                                        digest=client.Digest(viewer)))

    def test_wrong_passwords_still_throttle(self):
        wrong = client.Credentials("viewer", "not-" + self.root.passwords["viewer"])
        answers = [client.call(self.daemon.url, OPERATIONS["GetReplayConfiguration"], wrong)
                   for _ in range(6)]
        for answer in answers:
            self.assertNotAuthorized(answer)
        answer = client.call(self.daemon.url, OPERATIONS["GetReplayConfiguration"],
                             digest=client.Digest(self.root.credentials("viewer")))
        self.assertEqual(answer.status, 429)
        [retry_after] = answer.header_values("Retry-After")
        self.assertIn(int(retry_after), range(1, 9))
        # Another address is served.
        self.assertAnswered(client.call(self.daemon.url, OPERATIONS["GetReplayConfiguration"],
                                        self.root.credentials("viewer"),
                                        source_address=("127.0.0.2", 0)))

    def test_guessing_from_many_addresses_leaves_the_known_client_served(self):
        operation = OPERATIONS["GetReplayConfiguration"]
        viewer = self.root.credentials("viewer")
        recorder = ("127.0.0.1", 0)
        self.assertAnswered(client.call(self.daemon.url, operation, viewer, source_address=recorder))
        # One wrong guess from each new address: the account takes 20 at once.
        wrong = client.Credentials("viewer", "not-" + self.root.passwords["viewer"])
        checked = 0
        for host in range(1, 41):
            answer = client.call(self.daemon.url, operation, wrong, source_address=(f"127.0.1.{host}", 0))
            if answer.status == 429:
                break
            self.assertNotAuthorized(answer)
            checked += 1
        self.assertEqual(answer.status, 429)
        self.assertGreaterEqual(checked, 20)
        # A new address of the guessers' network is turned away even with the
        # right password; one of another network has that network's share of
        # checks; the address that logged in before, and other accounts, are
        # served.
        turned_away = client.call(self.daemon.url, operation, viewer, source_address=("127.0.1.99", 0))
        self.assertEqual(turned_away.status, 429)
        self.assertAnswered(client.call(self.daemon.url, operation, viewer, source_address=("127.0.2.1", 0)))
        self.assertAnswered(client.call(self.daemon.url, operation, viewer, source_address=recorder))
        self.assertAnswered(client.call(self.daemon.url, operation, self.root.credentials("operator"),
                                        source_address=("127.0.2.2", 0)))


if __name__ == "__main__":
    unittest.main()
