"""The device service's network facts against what the test reads itself
of its own network namespace's interfaces and routes, and discovery
following the scopes and discovery mode clients set: a Hello after each
change, no Hello and no answer while the device is not discoverable, kept
across a restart.

The suite runs in a network namespace of its own (loopback with a multicast
route, a pair of virtual Ethernet interfaces, one with addresses and a default route the test gives
it); it is skipped where one cannot be made."""

import datetime
import json
import os
import subprocess
import unittest

from lxml import etree

import test_discovery
from device import Daemon, DeviceTestCase
from device_management import (add_scopes, body, create_users, delete_users, q, remove_scopes, set_date_time,
                               set_discovery_mode, set_scopes, set_user)
from test_discovery import WSDD, DiscoveryTestCase, message_id, probe_envelope, Prober, DEVICE

INTERFACE = "zoz0"
PEER = "zoz1"  # the other end of the pair, in the namespace too
MAC = "02:00:5e:10:20:30"
MTU = 1400
IPV4 = ("192.0.2.10", 24)
IPV6 = ("2001:db8::10", 64)
GATEWAY4 = "192.0.2.1"
GATEWAY6 = "2001:db8::1"
MARK = "onvif://www.onvif.org/location/city/test"
# ONVIF's own definitions of what the device management operations answer.
SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wsdl", "device-management.xsd")


def setUpModule():
    test_discovery.setUpModule()
    commands = [
        ["ip", "link", "add", INTERFACE, "type", "veth", "peer", "name", PEER],
        ["ip", "link", "set", INTERFACE, "address", MAC, "mtu", str(MTU), "up"],
        ["ip", "link", "set", PEER, "up"],
        ["ip", "addr", "add", f"{IPV4[0]}/{IPV4[1]}", "dev", INTERFACE],
        ["ip", "-6", "addr", "add", f"{IPV6[0]}/{IPV6[1]}", "dev", INTERFACE, "nodad"],
        ["ip", "route", "add", "default", "via", GATEWAY4, "dev", INTERFACE],
        ["ip", "-6", "route", "add", "default", "via", GATEWAY6, "dev", INTERFACE],
    ]
    for command in commands:
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            raise unittest.SkipTest(f"cannot set up {INTERFACE}: {' '.join(command)}: {done.stderr.strip()}")


def interfaces_read_here():
    """{name: (mac, mtu, up, [IPv4 (address, prefix)], [IPv6 ...])} of the
    namespace's interfaces but loopback, as ip reads them."""
    found = {}
    for link in json.loads(subprocess.run(["ip", "-j", "addr", "show"], capture_output=True, text=True,
                                          check=True).stdout):
        if link["ifname"] == "lo":
            continue
        addresses = {family: sorted((each["local"], each["prefixlen"]) for each in link.get("addr_info", [])
                                    if each["family"] == family) for family in ("inet", "inet6")}
        found[link["ifname"]] = (link["address"], link["mtu"], "UP" in link["flags"],
                                 addresses["inet"], addresses["inet6"])
    return found


def prefixed(element, path):
    return sorted((each.findtext(q("tt", "Address")), int(each.findtext(q("tt", "PrefixLength"))))
                  for each in element.findall(path))


class NetworkFacts(DeviceTestCase):

    def ask(self, operation, user="viewer"):
        answer = self.daemon.call(body(operation), user)
        self.assertAnswered(answer)
        return answer.body_element()

    def test_the_interfaces_are_the_namespaces_own(self):
        answered = {}
        for interface in self.ask("GetNetworkInterfaces").findall(q("tds", "NetworkInterfaces")):
            info = interface.find(q("tt", "Info"))
            ipv6 = f"{q('tt', 'IPv6')}/{q('tt', 'Config')}/"
            answered[interface.get("token")] = (
                info.findtext(q("tt", "HwAddress")), int(info.findtext(q("tt", "MTU"))),
                interface.findtext(q("tt", "Enabled")) == "true",
                prefixed(interface, f"{q('tt', 'IPv4')}/{q('tt', 'Config')}/{q('tt', 'Manual')}"),
                sorted(prefixed(interface, ipv6 + q("tt", "Manual")) + prefixed(interface, ipv6 + q("tt", "LinkLocal"))))
            self.assertEqual(info.findtext(q("tt", "Name")), interface.get("token"))
        self.assertEqual(answered, interfaces_read_here())
        mac, mtu, up, ipv4, ipv6 = answered[INTERFACE]
        self.assertEqual((mac, mtu, up, ipv4), (MAC, MTU, True, [IPV4]))
        self.assertIn(IPV6, ipv6)

    def test_the_default_gateways_are_the_routes_the_test_gave(self):
        gateway = self.ask("GetNetworkDefaultGateway").find(q("tds", "NetworkGateway"))
        self.assertEqual([item.text for item in gateway.findall(q("tt", "IPv4Address"))], [GATEWAY4])
        self.assertEqual([item.text for item in gateway.findall(q("tt", "IPv6Address"))], [GATEWAY6])

    def test_the_protocols_name_the_ports_really_served(self):
        protocols = {item.findtext(q("tt", "Name")): (item.findtext(q("tt", "Enabled")),
                                                      [int(port.text) for port in item.findall(q("tt", "Port"))])
                     for item in self.ask("GetNetworkProtocols").findall(q("tds", "NetworkProtocols"))}
        http_port = int(self.daemon.base_url.rsplit(":", 1)[1])
        self.assertEqual(protocols["HTTP"], ("true", [http_port]))
        self.assertEqual(protocols["HTTPS"][0], "false")
        self.assertEqual(protocols["RTSP"], ("true", [554]))

    def test_hostname_and_resolver_as_the_machine_and_root_have_them(self):
        import socket
        name = self.ask("GetHostname", user=None).findtext(f".//{q('tt', 'Name')}")
        self.assertEqual(name, socket.gethostname())
        self.stop_daemon()
        self.root.write("/etc/resolv.conf", "# the device's resolver\nsearch example.test other.test\n"
                                            "nameserver 192.0.2.53\nnameserver 2001:db8::53\nnameserver bogus\n")
        self.daemon = Daemon(self.root)
        self.daemon.start()
        dns = self.ask("GetDNS").find(q("tds", "DNSInformation"))
        self.assertEqual([item.text for item in dns.findall(q("tt", "SearchDomain"))],
                         ["example.test", "other.test"])
        servers = [(item.findtext(q("tt", "Type")), item.findtext(q("tt", "IPv4Address")),
                    item.findtext(q("tt", "IPv6Address"))) for item in dns.findall(q("tt", "DNSManual"))]
        self.assertEqual(servers, [("IPv4", "192.0.2.53", None), ("IPv6", None, "2001:db8::53")])


class SchemaValidity(DeviceTestCase):
    """Every answer of the device management operations is valid by ONVIF's
    schema, with the namespace's interfaces (IPv4, IPv6, link-local) in it."""

    def test_every_answer_is_valid(self):
        schema = etree.XMLSchema(etree.parse(SCHEMA))
        now = datetime.datetime.now(datetime.timezone.utc)
        requests = [body(name) for name in ("GetUsers", "GetNetworkInterfaces", "GetHostname", "GetDNS", "GetNTP",
                                            "GetNetworkProtocols", "GetNetworkDefaultGateway",
                                            "GetZeroConfiguration", "GetScopes", "GetDiscoveryMode",
                                            "GetSystemDateAndTime")]
        requests += [create_users(("valid", "User", "pw-1")), set_user(("valid", "Operator", "pw-2")),
                     body("GetUsers"), delete_users("valid"), set_scopes(MARK), add_scopes(MARK + "/more"),
                     remove_scopes(MARK), body("GetScopes"), set_discovery_mode("NonDiscoverable"),
                     body("GetDiscoveryMode"), set_date_time("Manual", zone="CET-1CEST,M3.5.0,M10.5.0/3", utc=now),
                     body("GetSystemDateAndTime")]
        self.root.passwords.update({"valid-1": "pw-1", "valid-2": "pw-2"})
        for request in requests:
            with self.subTest(request=request[:60]):
                answer = self.daemon.call(request, "admin")
                self.assertAnswered(answer)
                answered = etree.fromstring(answer.body)[-1][0]
                self.assertTrue(schema.validate(etree.ElementTree(answered)), schema.error_log)


class AnnouncedSettings(DiscoveryTestCase):

    def admin(self, request):
        answer = self.daemon.call(request, "admin")
        self.assertAnswered(answer)

    def restart(self):
        self.stop_daemon()
        self.daemon = self.create_daemon(self.root)
        self.daemon.start()

    def unanswered_then_answered(self):
        """Sends a Probe to the device, makes it discoverable, sends another:
        whether the first went unanswered (the device reads datagrams in order
        and takes a change in before the SOAP answer)."""
        prober = Prober(DEVICE)
        self.addCleanup(prober.close)
        first = message_id()
        prober.send(probe_envelope(first))
        self.admin(set_discovery_mode("Discoverable"))
        control = message_id()
        prober.send(probe_envelope(control))
        return prober.answer().relates_to == control

    def test_a_scope_change_is_announced_and_matched(self):
        self.group.next_with_action(f"{WSDD}/Hello")
        self.admin(add_scopes(MARK))
        hello = self.group.next_with_action(f"{WSDD}/Hello")
        self.assertIn(MARK, hello.scopes)
        self.assertIn(MARK, self.probe(scopes=MARK).scopes)
        self.admin(set_scopes("onvif://www.onvif.org/location/city/elsewhere"))
        self.assertNotIn(MARK, self.group.next_with_action(f"{WSDD}/Hello").scopes)
        self.assertIsNone(self.probe(scopes=MARK))
        self.restart()
        self.assertIn("onvif://www.onvif.org/location/city/elsewhere",
                      self.group.next_with_action(f"{WSDD}/Hello").scopes)

    def test_a_device_not_discoverable_says_and_answers_nothing(self):
        self.group.next_with_action(f"{WSDD}/Hello")
        self.admin(set_discovery_mode("NonDiscoverable"))
        self.assertTrue(self.unanswered_then_answered())
        self.group.next_with_action(f"{WSDD}/Hello")
        # Kept across a restart: no Hello on start, none for a scope change;
        # the first Hello is the one that comes with being discoverable again.
        self.admin(set_discovery_mode("NonDiscoverable"))
        self.restart()
        self.admin(add_scopes(MARK))
        self.assertTrue(self.unanswered_then_answered())
        self.assertIn(MARK, self.group.next_with_action(f"{WSDD}/Hello").scopes)


if __name__ == "__main__":
    unittest.main()
