"""onvif-replay discover: a Probe from the one interface address the user
names, and the devices that answer. Runs in the discovery suite's network
namespace (only its loopback)."""

import os
import subprocess
import unittest

from device import GUARD_SECONDS, TOOLS
from test_discovery import DiscoveryTestCase, WSA, WSDD, setUpModule  # noqa: F401 (the namespace)

import onvif_discovery as discovery

ONVIF_REPLAY = os.path.join(TOOLS, "onvif-replay")


def run_client(*arguments):
    return subprocess.run([ONVIF_REPLAY, *arguments], capture_output=True, text=True,
                          timeout=GUARD_SECONDS * 2)


class DiscoverCommand(DiscoveryTestCase):

    def test_the_device_is_found_from_the_named_interface(self):
        completed = run_client("discover", "--interface", "127.0.0.1", "--max", "1",
                               "--wait", str(GUARD_SECONDS))
        self.assertEqual(completed.returncode, 0, completed.stderr)
        lines = completed.stdout.splitlines()
        self.assertEqual(len(lines), 3, lines)
        self.assertTrue(lines[0].startswith("urn:uuid:"), lines)
        self.assertEqual(lines[1], f"  xaddrs: {self.daemon.base_url}/onvif/device_service")
        self.assertIn("onvif://www.onvif.org/hardware/zoz-replay-1", lines[2].split())

    def test_an_interface_is_required_and_numeric(self):
        for arguments in ([], ["--interface", "eth0"], ["--interface", "::1"],
                          ["--interface", "127.0.0.1; reboot"]):
            with self.subTest(arguments=arguments):
                completed = run_client("discover", *arguments)
                self.assertEqual(completed.returncode, 2)
                self.assertIn("--interface", completed.stderr)


def answer(relates_to, body="", action=f"{WSDD}/ProbeMatches", prologue=""):
    return (f'{prologue}<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope" '
            f'xmlns:w="{WSA}" xmlns:d="{WSDD}"><e:Header><w:Action>{action}</w:Action>'
            f"<w:RelatesTo>{relates_to}</w:RelatesTo></e:Header><e:Body><d:ProbeMatches>{body}"
            f"</d:ProbeMatches></e:Body></e:Envelope>").encode()


MATCH = ("<d:ProbeMatch><w:EndpointReference><w:Address>urn:uuid:1</w:Address></w:EndpointReference>"
         "<d:Scopes>onvif://a onvif://b</d:Scopes><d:XAddrs>http://x/onvif/device_service</d:XAddrs>"
         "</d:ProbeMatch>")


class ProbeMatches(unittest.TestCase):

    def test_only_answers_to_our_probe_name_devices(self):
        ours = "urn:uuid:ours"
        cases = {
            "our answer": (answer(ours, MATCH),
                           [discovery.Device("urn:uuid:1", ["http://x/onvif/device_service"],
                                             ["onvif://a", "onvif://b"])]),
            "another prober's": (answer("urn:uuid:theirs", MATCH), []),
            "another action": (answer(ours, MATCH, action=f"{WSDD}/Hello"), []),
            "a match without reference": (answer(ours, "<d:ProbeMatch/>"), []),
            "no XML": (b"\x00garbage", []),
            "with entity declarations": (answer(ours, MATCH, prologue='<!DOCTYPE e [<!ENTITY a "b">]>'), []),
        }
        for name, (data, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(discovery.parse_probe_matches(data, ours), expected)


if __name__ == "__main__":
    unittest.main()
