"""wsd serving HTTPS: certificates, protocol versions, the client over TLS, start-up checks."""

import os
import socket
import ssl
import subprocess
import threading
import unittest
import urllib.parse
import warnings

from device import GUARD_SECONDS, Daemon, DeviceRoot, DeviceTestCase, TlsDaemon, client
from test_client import CommandRunner

VERSIONS = {"TLS 1.0": ssl.TLSVersion.TLSv1, "TLS 1.1": ssl.TLSVersion.TLSv1_1,
            "TLS 1.2": ssl.TLSVersion.TLSv1_2, "TLS 1.3": ssl.TLSVersion.TLSv1_3}
REFUSED_VERSIONS = ("TLS 1.0", "TLS 1.1")


def make_certificate(directory, name="device"):
    """A fresh self-signed certificate for 127.0.0.1 and its key, as PEM files."""
    certificate = os.path.join(directory, f"{name}.pem")
    key = os.path.join(directory, f"{name}.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec",
                    "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", certificate],
                   check=True, capture_output=True, timeout=GUARD_SECONDS)
    return certificate, key


def pinned(context, version):
    """context speaking only version; old versions need OpenSSL's lowest security level."""
    if version < ssl.TLSVersion.TLSv1_2:
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
    with warnings.catch_warnings():
        # Python frowns on the old versions; offering them is the point here.
        warnings.simplefilter("ignore", DeprecationWarning)
        context.minimum_version = context.maximum_version = version
    return context


def client_context(version):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return pinned(context, version)


def negotiates_locally(version, certificate, key):
    """Whether this machine's OpenSSL speaks version with itself, over a socket pair:
    a refusal by wsd only counts when the client could have offered it."""
    server_context = pinned(ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER), version)
    server_context.load_cert_chain(certificate, key)
    ends = socket.socketpair()
    for end in ends:
        end.settimeout(GUARD_SECONDS)

    def serve():
        try:
            with server_context.wrap_socket(ends[1], server_side=True):
                pass
        except OSError:
            pass

    server = threading.Thread(target=serve, daemon=True)
    server.start()
    try:
        with client_context(version).wrap_socket(ends[0]):
            return True
    except OSError:
        return False
    finally:
        ends[0].close()
        server.join(GUARD_SECONDS)
        ends[1].close()


def handshake(url, version):
    """The version a TLS handshake with url's listener settled on; raises when refused."""
    parts = urllib.parse.urlsplit(url)
    with socket.create_connection((parts.hostname, parts.port), timeout=GUARD_SECONDS) as raw:
        with client_context(version).wrap_socket(raw) as wrapped:
            return wrapped.version()


class TlsTestCase(DeviceTestCase):

    def create_daemon(self, root):
        self.certificate, self.key = make_certificate(root.scratch)
        return TlsDaemon(root, self.certificate, self.key)


class Serving(TlsTestCase):

    def test_the_daemon_announces_an_https_url(self):
        self.assertRegex(self.daemon.base_url, r"^https://127\.0\.0\.1:\d+$")

    def test_operations_are_answered_over_tls(self):
        self.assertAnswered(self.daemon.call(client.get_service_capabilities_body()))
        answer = self.daemon.call(client.get_replay_configuration_body(), "viewer")
        self.assertEqual(client.session_timeout_of(answer), "PT60S")

    def test_an_http_replay_uri_asked_over_tls_points_back_over_https(self):
        answer = self.daemon.call(client.get_replay_uri_body("Recording-1", "HTTP"), "viewer")
        self.assertEqual(client.uri_of(answer),
                         f"{self.daemon.base_url}/onvif-media/record/play.zel?onvifreplayid=Recording-1"
                         "&onvifreplayext=1&streamtype=unicast&session_timeout=60")

    def test_only_tls_1_2_and_1_3_are_spoken(self):
        for name, version in VERSIONS.items():
            with self.subTest(version=name):
                if name in REFUSED_VERSIONS:
                    if not negotiates_locally(version, self.certificate, self.key):
                        self.skipTest(f"the local OpenSSL does not offer {name}")
                    with self.assertRaises(OSError):
                        handshake(self.daemon.base_url, version)
                else:
                    self.assertEqual(handshake(self.daemon.base_url, version),
                                     name.replace(" ", "v"))
                    tls = pinned(client.tls_context(self.certificate), version)
                    self.assertAnswered(client.call(self.daemon.url,
                                                    client.get_service_capabilities_body(), tls=tls))
        # The refused handshakes left the daemon serving.
        self.assertAnswered(self.daemon.call(client.get_service_capabilities_body()))

    def test_a_certificate_of_another_device_is_not_trusted(self):
        other, _ = make_certificate(self.root.scratch, "other")
        with self.assertRaisesRegex(client.ClientError, "certificate verify failed"):
            client.call(self.daemon.url, client.get_service_capabilities_body(),
                        tls=client.tls_context(other))


class Command(CommandRunner, TlsTestCase):

    def test_certificate_verification(self):
        cases = [
            ("--cacert", ("--cacert", self.certificate), 0, ""),
            ("system CAs", (), 3, "certificate verify failed"),
            ("--insecure", ("--insecure",), 0, ""),
        ]
        for name, options, status, printed in cases:
            with self.subTest(case=name):
                completed = self.run_command("get-config", user="viewer", options=options)
                self.assertEqual(completed.returncode, status, completed.stderr)
                self.assertIn(printed, completed.stderr)
                self.assertEqual(completed.stdout, "PT60S\n" if status == 0 else "")

    def test_digest_over_tls(self):
        completed = self.run_command("get-config", user="viewer",
                                     options=("--cacert", self.certificate, "--digest"))
        self.assertEqual((completed.returncode, completed.stdout), (0, "PT60S\n"), completed.stderr)

    def test_unusable_trust_options_are_usage_errors(self):
        cases = {
            "both": ("--cacert", self.certificate, "--insecure"),
            "missing file": ("--cacert", os.path.join(self.root.scratch, "missing.pem")),
            "not PEM": ("--cacert", self.root.host_path("/etc/ws/users.conf")),
        }
        for name, options in cases.items():
            with self.subTest(case=name):
                completed = self.run_command("capabilities", options=options)
                self.assertEqual(completed.returncode, 2, completed.stderr)


class StartUp(unittest.TestCase):
    """TLS settings wsd refuses before it serves anything."""

    def setUp(self):
        self.root = DeviceRoot()
        self.addCleanup(self.root.cleanup)

    def test_unusable_keys_stop_the_daemon(self):
        certificate, _ = make_certificate(self.root.scratch)
        _, other_key = make_certificate(self.root.scratch, "other")
        garbage = os.path.join(self.root.scratch, "garbage.key")
        with open(garbage, "w", encoding="ascii") as stream:
            stream.write("-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n")
        for name, key in (("another certificate's key", other_key), ("garbage", garbage)):
            with self.subTest(key=name):
                daemon = TlsDaemon(self.root, certificate, key)
                self.assertEqual(daemon.run_to_exit(), 1, daemon.stderr_text())
                self.assertIn("wsd: ", daemon.stderr_text())
                self.assertEqual(daemon.stdout_lines, [])

    def test_tls_listener_without_certificate_is_a_usage_error(self):
        daemon = Daemon(self.root, listen=("--listen-tls", "127.0.0.1:0"))
        self.assertEqual(daemon.run_to_exit(), 2)
        self.assertIn("--listen-tls needs --tls-cert", daemon.stderr_text())


if __name__ == "__main__":
    unittest.main()
