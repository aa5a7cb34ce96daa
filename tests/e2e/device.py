"""A real wsd with the real plug-in, on a private copy of the demo device root.

The build passes the paths through the environment:
  ZOZ_WSD          the wsd executable
  ZOZ_PLUGIN       the replay plug-in
  ZOZ_TOOLS        the tools folder (client module and command)
  ZOZ_DEVICE_ROOT  examples/device-root
Each DeviceTestCase test gets its own root and its own daemon on 127.0.0.1:0.
"""

import os
import queue
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

sys.dont_write_bytecode = True
WSD = os.environ["ZOZ_WSD"]
PLUGIN = os.environ["ZOZ_PLUGIN"]
TOOLS = os.environ["ZOZ_TOOLS"]
DEMO_ROOT = os.environ["ZOZ_DEVICE_ROOT"]
sys.path.insert(0, TOOLS)

import onvif_client as client  # noqa: E402

# Bounds a daemon that hangs while starting or stopping; no assertion is
# made about how fast anything happens.
GUARD_SECONDS = 60

REPLAY_CONF = "/etc/ws/onvif/replay/replay.conf"
RECORDINGS_CONF = "/etc/ws/onvif/recordings.conf"
RTSP_CONF = "/etc/rtsp/rtsp.conf"
USERS_CONF = "/etc/ws/users.conf"

LEVELS = {"admin": "Administrator", "operator": "Operator", "viewer": "User"}

SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                     "runtime error:", "WARNING: ThreadSanitizer")


class DeviceRoot:
    """A temporary device root: a copy of the demo root plus a users file."""

    def __init__(self, source=DEMO_ROOT):
        self._scratch = tempfile.TemporaryDirectory(prefix="zoz-e2e-")
        self.scratch = self._scratch.name
        self.path = os.path.join(self.scratch, "root")
        shutil.copytree(source, self.path, symlinks=True)
        self.levels = dict(LEVELS)
        self.passwords = {name: secrets.token_urlsafe(15) for name in LEVELS}
        self.write_users()

    def host_path(self, device_path):
        return os.path.join(self.path, device_path.lstrip("/"))

    def read(self, device_path):
        with open(self.host_path(device_path), "rb") as stream:
            return stream.read()

    def write(self, device_path, data, mode=None):
        path = self.host_path(device_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as stream:
            stream.write(data.encode() if isinstance(data, str) else data)
        if mode is not None:
            os.chmod(path, mode)

    def remove(self, device_path):
        os.remove(self.host_path(device_path))

    def put(self, device_path, data):
        """Writes data to the file, or removes the file when data is None."""
        if data is None:
            self.remove(device_path)
        else:
            self.write(device_path, data)

    def write_users(self, mode=0o600):
        text = "".join(f"[{name}]\nLevel={level}\nPassword={self.passwords[name]}\n\n"
                       for name, level in self.levels.items())
        self.write(USERS_CONF, text, mode)

    def add_user(self, name, level):
        """A further user with a fresh password; the users file is written anew."""
        self.levels[name] = level
        self.passwords[name] = secrets.token_urlsafe(15)
        self.write_users()

    def credentials(self, name):
        return client.Credentials(name, self.passwords[name])

    def cleanup(self):
        self._scratch.cleanup()


class ListeningProcess:
    """A server process that announces "listening on URL" on its stdout;
    the first URL of scheme is the one taken."""

    def __init__(self, command, stderr_path, scheme="http"):
        self.command = list(command)
        self.stderr_path = stderr_path
        self.scheme = scheme
        self.stdout_lines = []
        self.process = None
        self.base_url = None

    def start(self, timeout=GUARD_SECONDS):
        """Starts the process and waits (timeout seconds at most) for its
        announcement; raises if it exits first."""
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(self.command, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=stderr)
        announced = queue.Queue()
        threading.Thread(target=self._drain_stdout, args=(announced,), daemon=True).start()
        try:
            url = announced.get(timeout=timeout)
        except queue.Empty:
            self.stop()
            raise RuntimeError(f"{self.command[0]} did not start listening:\n"
                               f"{self.stderr_text()}\nIts output:\n" + "\n".join(self.stdout_lines))
        if url is None:
            self.process.wait(timeout=GUARD_SECONDS)
            raise RuntimeError(f"{self.command[0]} exited with {self.process.returncode} "
                               f"before listening:\n{self.stderr_text()}")
        self.base_url = url

    def _drain_stdout(self, announced):
        # Keeps reading after the announcement so the pipe never fills.
        first = True
        for raw in self.process.stdout:
            line = raw.decode(errors="replace").rstrip("\n")
            self.stdout_lines.append(line)
            if first and line.startswith(f"listening on {self.scheme}://"):
                announced.put(line[len("listening on "):])
                first = False
        announced.put(None)

    def run_to_exit(self):
        """For a process expected to refuse start-up: waits for it to end."""
        with open(self.stderr_path, "wb") as stderr:
            completed = subprocess.run(self.command, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=stderr,
                                       timeout=GUARD_SECONDS)
        self.stdout_lines = completed.stdout.decode(errors="replace").splitlines()
        return completed.returncode

    def stop(self, signal_number=signal.SIGTERM):
        """Signals the process, then waits; returns the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
            try:
                self.process.wait(timeout=GUARD_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise
        self.process.stdout.close()
        return self.process.returncode

    def stderr_text(self):
        with open(self.stderr_path, "rb") as stream:
            return stream.read().decode(errors="replace")


class Daemon(ListeningProcess):
    """wsd with the plug-in on root; prefix runs it under a wrapper (such as unshare)."""

    def __init__(self, root, prefix=(), extra_args=(), listen=("--listen", "127.0.0.1:0"),
                 scheme="http"):
        super().__init__([*prefix, WSD, *listen, "--root", root.path,
                          "--plugin", PLUGIN, *extra_args],
                         os.path.join(root.scratch, "wsd.stderr"), scheme)
        self.root = root
        self.tls = None

    @property
    def url(self):
        return self.base_url + "/onvif/services"

    def call(self, body, user=None, path="/onvif/services"):
        credentials = self.root.credentials(user) if user else None
        return client.call(self.base_url + path, body, credentials, tls=self.tls)

    def post(self, data, path="/onvif/services"):
        return client.post(self.base_url + path, data, tls=self.tls)


class TlsDaemon(Daemon):
    """wsd serving HTTPS only, with certificate and key files; calls verify
    the daemon against the certificate."""

    def __init__(self, root, certificate, key, extra_args=()):
        super().__init__(root, extra_args=extra_args, scheme="https",
                         listen=("--listen-tls", "127.0.0.1:0", "--tls-cert", certificate,
                                 "--tls-key", key))
        self.tls = client.tls_context(certificate)


class DeviceTestCase(unittest.TestCase):
    """Each test: a fresh root (prepare_root may change it) and its own daemon."""

    def prepare_root(self, root):
        """Hook: change the root before the daemon starts."""

    def daemon_prefix(self, root):
        """Hook: a command that runs wsd (such as unshare), or nothing."""
        return ()

    def daemon_arguments(self):
        """Hook: further wsd options."""
        return ()

    def create_daemon(self, root):
        """Hook: the daemon to start (a plain-HTTP one unless overridden)."""
        return Daemon(root, prefix=self.daemon_prefix(root), extra_args=self.daemon_arguments())

    def setUp(self):
        self.root = DeviceRoot()
        self.addCleanup(self.root.cleanup)
        self.prepare_root(self.root)
        self.daemon = self.create_daemon(self.root)
        self.daemon.start()
        self.addCleanup(self.stop_daemon)

    def stop_daemon(self):
        status = self.daemon.stop()
        log = self.daemon.stderr_text()
        for report in SANITIZER_REPORTS:
            self.assertNotIn(report, log)
        for name, password in self.root.passwords.items():
            self.assertNotIn(password, log, f"the password of {name} reached the log")
        self.assertEqual(status, 0, f"wsd did not stop cleanly:\n{log}")

    # ---------------------------------------------------------- assertions

    def assertFault(self, answer, status, chain, reason=None):
        """answer is a SOAP fault with this HTTP status, code chain and reason."""
        self.assertIsNotNone(answer.fault, f"no fault in HTTP {answer.status}: {answer.body!r}")
        self.assertEqual(answer.status, status)
        self.assertEqual(answer.fault.chain(), list(chain))
        if reason is not None:
            self.assertEqual(answer.fault.reason, reason)

    def assertSenderFault(self, answer):
        """A refusal of the request itself, whatever its subcodes."""
        self.assertIsNotNone(answer.fault, f"no fault in HTTP {answer.status}: {answer.body!r}")
        self.assertEqual((answer.status, answer.fault.code), (400, "env:Sender"))

    def assertNotAuthorized(self, answer):
        """Refused to a requester whose credentials did not do."""
        self.assertFault(answer, 400, ["env:Sender", "ter:NotAuthorized"])

    def assertChallenged(self, answer, stale=False):
        """Refused to a requester without credentials: HTTP 401 with Digest
        challenges, SHA-256 first, and the access-denied fault as body."""
        self.assertFault(answer, 401, ["env:Sender", "ter:NotAuthorized"], "Sender not Authorized")
        challenges = answer.header_values("WWW-Authenticate")
        self.assertEqual([re.search(r"algorithm=([\w-]+)", c).group(1) for c in challenges],
                         ["SHA-256", "MD5"], challenges)
        for challenge in challenges:
            self.assertTrue(challenge.startswith("Digest "), challenge)
            self.assertIn('qop="auth"', challenge)
            self.assertEqual("stale=true" in challenge, stale, challenge)

    def assertRefused(self, answer, user):
        """Refused to user, or to an anonymous requester when user is None."""
        if user is None:
            self.assertChallenged(answer)
        else:
            self.assertNotAuthorized(answer)

    def assertAnswered(self, answer):
        self.assertIsNone(answer.fault, answer.fault)
        self.assertEqual(answer.status, 200)
