"""wsd --advertise: behind NAT, a port-forward or a published container port
the device names the address clients reach it at, in every XAddr, in replay
URIs and in discovery, instead of the local end of the connection.

The suite runs in a network namespace of its own (as the discovery suite),
where the advertised names need not resolve: only the device's words are
checked, and requests go to the real listeners.
"""

import unittest
import urllib.parse

from device import Daemon, DeviceTestCase, ListeningProcess, WSD, client
from test_discovery import DiscoveryTestCase, setUpModule  # noqa: F401 (the namespace)

TDS = "http://www.onvif.org/ver10/device/wsdl"
TT = client.TT


def device_body(operation, content=""):
    return f'<tds:{operation} xmlns:tds="{TDS}">{content}</tds:{operation}>'


GET_SERVICES = device_body("GetServices", "<tds:IncludeCapability>false</tds:IncludeCapability>")
GET_CAPABILITIES = device_body("GetCapabilities", "<tds:Category>All</tds:Category>")


def xaddrs(answer):
    return [element.text for element in answer.document.iter()
            if element.tag in (f"{{{TDS}}}XAddr", f"{{{TT}}}XAddr")]


class AdvertisedTestCase(DeviceTestCase):

    def assertAdvertises(self, base_url, advertised):
        """Every address the listener at base_url gives out is under advertised."""
        for body in (GET_SERVICES, GET_CAPABILITIES):
            answer = client.call(base_url + "/onvif/device_service", body)
            self.assertEqual(answer.status, 200, answer.body)
            found = xaddrs(answer)
            self.assertGreaterEqual(len(found), 2, answer.body)
            for xaddr in found:
                self.assertTrue(xaddr.startswith(advertised + "/onvif/"), xaddr)
        host = urllib.parse.urlsplit(advertised).hostname
        admin = self.root.credentials("admin")
        for protocol, expected in (("RTSP", f"rtsp://{host}/onvif-media/"),
                                   ("HTTP", f"{advertised}/onvif-media/")):
            answer = client.call(base_url + "/onvif/services",
                                 client.get_replay_uri_body("Recording-1", protocol), admin)
            self.assertTrue(client.uri_of(answer).startswith(expected), client.uri_of(answer))


class OneForAll(AdvertisedTestCase):

    def daemon_arguments(self):
        return ("--advertise", "http://Camera.Example:9080/")

    def test_every_address_given_out_is_the_advertised_one(self):
        self.assertAdvertises(self.daemon.base_url, "http://camera.example:9080")
        # The listening line still says where wsd is bound.
        self.assertTrue(self.daemon.base_url.startswith("http://127.0.0.1:"), self.daemon.base_url)


class OnePerListener(AdvertisedTestCase):

    def create_daemon(self, root):
        return Daemon(root, listen=("--listen", "127.0.0.1:0", "--listen", "127.0.0.2:0"),
                      extra_args=("--advertise", "http://first.example:9080",
                                  "--advertise", "https://second.example"))

    def test_each_listener_its_own(self):
        urls = [line[len("listening on "):] for line in self.daemon.stdout_lines
                if line.startswith("listening on ")]
        self.assertEqual(len(urls), 2, self.daemon.stdout_lines)
        self.assertAdvertises(urls[0], "http://first.example:9080")
        self.assertAdvertises(urls[1], "https://second.example")


class WithoutAdvertising(AdvertisedTestCase):

    def test_the_local_end_is_given_out(self):
        self.assertAdvertises(self.daemon.base_url, self.daemon.base_url)


class AdvertisedInDiscovery(DiscoveryTestCase):

    def daemon_arguments(self):
        return (*super().daemon_arguments(), "--advertise", "http://[2001:db8::7]:9080")

    def test_hello_and_probe_matches_name_the_advertised_address(self):
        expected = ["http://[2001:db8::7]:9080/onvif/device_service"]
        self.assertEqual(self.group.next_with_action(
            "http://schemas.xmlsoap.org/ws/2005/04/discovery/Hello").xaddrs, expected)
        self.assertEqual(self.probe().xaddrs, expected)


class RefusedAdvertising(unittest.TestCase):

    def test_bad_urls_stop_wsd_before_it_serves(self):
        for url in ("ftp://camera", "http://camera/onvif/services", "http://cam era",
                    "http://user@camera", "http://camera:99999"):
            with self.subTest(url=url):
                process = ListeningProcess([WSD, "--listen", "127.0.0.1:0", "--advertise", url],
                                           "/dev/null")
                self.assertEqual(process.run_to_exit(), 2)
                self.assertEqual(process.stdout_lines, [])


if __name__ == "__main__":
    unittest.main()
