"""The daemon under load: many clients mixing every operation at once, and a
writer whose daemon is killed in the middle of its writes."""

import os
import re
import signal
import threading
import unittest

from device import (GUARD_SECONDS, REPLAY_CONF, SANITIZER_REPORTS, Daemon, DeviceRoot,
                    DeviceTestCase, client)

NOT_AUTHORIZED = ["env:Sender", "ter:NotAuthorized"]
INITIAL_TIMEOUT = "PT60S"


def timeout_of(seconds):
    return f"PT{seconds}S"


class ManyClients(DeviceTestCase):
    """32 clients on the daemon's default worker pool, each from an address of
    its own so that the per-address connection bound stays out of the way."""

    CLIENTS = 32
    REQUESTS = 40  # per client

    @staticmethod
    def operation(number, request):
        """Which of the four operations a client's request is: every client
        takes turns through all of them, starting at a different one."""
        return ("capabilities", "uri", "get", "set")[(number + request) % 4]

    @classmethod
    def written_seconds(cls, number, request):
        """The timeout an operator client sets; every eighth client is a
        viewer, whose attempts are refused."""
        return 1000 + number * cls.REQUESTS + request

    @classmethod
    def is_operator(cls, number):
        return number % 8 != 7

    def test_every_answer_is_whole_and_as_expected(self):
        written = {60} | {self.written_seconds(number, request)
                          for number in range(self.CLIENTS) if self.is_operator(number)
                          for request in range(self.REQUESTS)
                          if self.operation(number, request) == "set"}
        first_uri = client.uri_of(self.daemon.call(
            client.get_replay_uri_body("Recording-2"), "viewer"))
        self.assertIn("session_timeout=60", first_uri)
        failures = []

        def check(number, request, source):
            operation = self.operation(number, request)
            if operation == "capabilities":
                answer = client.call(self.daemon.url, client.get_service_capabilities_body(),
                                     source_address=source)
                if answer.fault or client.capabilities_of(answer) is None:
                    return answer
            elif operation == "uri":
                answer = client.call(self.daemon.url, client.get_replay_uri_body("Recording-2"),
                                     self.root.credentials("viewer"), source_address=source)
                if answer.fault:
                    return answer
                uri = client.uri_of(answer)
                seconds = re.search(r"session_timeout=(\d+)", uri)
                if (seconds is None or int(seconds.group(1)) not in written
                        or uri.replace(seconds.group(0), "session_timeout=60") != first_uri):
                    return answer
            elif operation == "get":
                answer = client.call(self.daemon.url, client.get_replay_configuration_body(),
                                     self.root.credentials("viewer"), source_address=source)
                if answer.fault or client.session_timeout_of(answer) not in {
                        timeout_of(seconds) for seconds in written}:
                    return answer
            else:
                operator = self.is_operator(number)
                answer = client.call(
                    self.daemon.url,
                    client.set_replay_configuration_body(
                        timeout_of(self.written_seconds(number, request))),
                    self.root.credentials("operator" if operator else "viewer"),
                    source_address=source)
                if operator and answer.fault:
                    return answer
                if not operator and (answer.status != 400 or answer.fault is None
                                     or answer.fault.chain() != NOT_AUTHORIZED):
                    return answer
            return None

        def worker(number):
            source = (f"127.0.0.{number + 2}", 0)
            for request in range(self.REQUESTS):
                try:
                    wrong = check(number, request, source)
                    if wrong is not None:
                        failures.append((number, request, wrong.status, wrong.body[:300]))
                except client.ClientError as error:
                    failures.append((number, request, "transport", str(error)))

        threads = [threading.Thread(target=worker, args=(number,)) for number in range(self.CLIENTS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])


class KilledWhileWriting(unittest.TestCase):
    """Clients keep setting the timeout while their daemon is killed; each
    round a new daemon starts on the same root. Several writers at once keep
    a write under way at almost any moment."""

    ROUNDS = 20
    WRITERS = 4
    WRITES_AT_MOST = 100  # per writer and round

    def setUp(self):
        self.root = DeviceRoot()
        self.addCleanup(self.root.cleanup)
        self.folder = os.path.dirname(self.root.host_path(REPLAY_CONF))
        self.template = self.root.read(REPLAY_CONF).decode()
        self.assertIn(INITIAL_TIMEOUT, self.template)

    def text_with(self, timeout):
        return self.template.replace(INITIAL_TIMEOUT, timeout)

    def leftovers(self):
        name = os.path.basename(REPLAY_CONF)
        return sorted(entry for entry in os.listdir(self.folder) if entry.startswith(f".{name}."))

    def set_timeout(self, daemon, timeout):
        return client.call(daemon.url, client.set_replay_configuration_body(timeout),
                           self.root.credentials("operator"), timeout=GUARD_SECONDS)

    def test_the_file_is_always_the_old_or_a_new_text(self):
        current = INITIAL_TIMEOUT
        for round_number in range(self.ROUNDS):
            with self.subTest(round=round_number):
                daemon = Daemon(self.root)
                daemon.start()
                threads = []
                try:
                    # The write after a kill clears what the killed one left.
                    opening = timeout_of(round_number * 1000 + 999)
                    self.assertIsNone(self.set_timeout(daemon, opening).fault)
                    self.assertEqual(self.leftovers(), [])
                    self.assertEqual(self.root.read(REPLAY_CONF).decode(), self.text_with(opening))
                    current = opening

                    attempted = []
                    answered = threading.Semaphore(0)

                    def writer(number):
                        for write in range(self.WRITES_AT_MOST):
                            timeout = timeout_of(round_number * 1000 + number * self.WRITES_AT_MOST + write)
                            attempted.append(timeout)
                            try:
                                answer = self.set_timeout(daemon, timeout)
                            except client.ClientError:
                                return  # the daemon is gone
                            if answer.fault is None:
                                answered.release()

                    threads = [threading.Thread(target=writer, args=(number,))
                               for number in range(self.WRITERS)]
                    for thread in threads:
                        thread.start()
                    # The kill comes after a different number of writes each round.
                    for _ in range(self.WRITERS + round_number % 7):
                        answered.acquire(timeout=GUARD_SECONDS)
                finally:
                    daemon.stop(signal.SIGKILL)
                log = daemon.stderr_text()
                for report in SANITIZER_REPORTS:
                    self.assertNotIn(report, log)
                for thread in threads:
                    thread.join(GUARD_SECONDS)
                    self.assertFalse(thread.is_alive())
                text = self.root.read(REPLAY_CONF).decode()
                self.assertIn(text, {self.text_with(timeout) for timeout in [current, *attempted]})
                current = re.search(r"SessionTimeout=(\S+)", text).group(1)


if __name__ == "__main__":
    unittest.main()
