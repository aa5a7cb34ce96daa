"""WS-Discovery as a client on the device's network sees it: Hello, Probe and
Resolve answers, Bye.

The suite runs in a network namespace of its own (only its loopback, with a
multicast route), so nothing reaches or comes from the machine's network; it
is skipped where a network namespace cannot be made.
"""

import ctypes
import io
import os
import queue
import shutil
import socket
import subprocess
import threading
import unittest
import uuid
import xml.etree.ElementTree as ET

from device import GUARD_SECONDS, DeviceTestCase, client

GROUP = ("239.255.255.250", 3702)
LOOPBACK = "127.0.0.1"
CLONE_NEWNET = 0x40000000

WSA = "http://schemas.xmlsoap.org/ws/2004/08/addressing"
WSDD = "http://schemas.xmlsoap.org/ws/2005/04/discovery"
TDS = "http://www.onvif.org/ver10/device/wsdl"
DN = "http://www.onvif.org/ver10/network/wsdl"
DEVICE_TYPES = {(TDS, "Device"), (DN, "NetworkVideoTransmitter")}
PREFIX_RULE = WSDD + "/rfc2396"
STRCMP_RULE = WSDD + "/strcmp0"
SCOPE = "onvif://www.onvif.org/hardware/zoz-replay-1"


def setUpModule():
    """Moves this test process (and so every daemon it starts) into a network
    namespace of its own with loopback up and multicast routed over it."""
    if shutil.which("ip") is None:
        raise unittest.SkipTest("no ip command")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        raise unittest.SkipTest(f"cannot make a network namespace: {os.strerror(ctypes.get_errno())}")
    for command in (["ip", "link", "set", "lo", "up"], ["ip", "route", "add", "224.0.0.0/4", "dev", "lo"]):
        subprocess.run(command, check=True)


def probe_envelope(message_id, types=None, scopes=None, match_by=None, prefixes=None):
    """A SOAP 1.2 Probe as ONVIF clients send it; prefixes maps extra prefixes
    to namespaces (the types may use any prefix)."""
    declarations = "".join(f' xmlns:{prefix}="{uri}"'
                           for prefix, uri in (prefixes or {"dn": DN, "tds": TDS}).items())
    body = ""
    if types is not None:
        body += f"<d:Types>{types}</d:Types>"
    if scopes is not None:
        rule = f' MatchBy="{match_by}"' if match_by else ""
        body += f"<d:Scopes{rule}>{scopes}</d:Scopes>"
    return (f'<?xml version="1.0" encoding="UTF-8"?>'
            f'<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope" xmlns:w="{WSA}" '
            f'xmlns:d="{WSDD}"{declarations}><e:Header>'
            f"<w:MessageID>{message_id}</w:MessageID>"
            f"<w:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>"
            f"<w:Action>{WSDD}/Probe</w:Action></e:Header>"
            f"<e:Body><d:Probe>{body}</d:Probe></e:Body></e:Envelope>").encode()


def resolve_envelope(message_id, endpoint_reference):
    return (f'<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope" xmlns:w="{WSA}" '
            f'xmlns:d="{WSDD}"><e:Header><w:MessageID>{message_id}</w:MessageID>'
            f"<w:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>"
            f"<w:Action>{WSDD}/Resolve</w:Action></e:Header><e:Body><d:Resolve>"
            f"<w:EndpointReference><w:Address>{endpoint_reference}</w:Address></w:EndpointReference>"
            f"</d:Resolve></e:Body></e:Envelope>").encode()


class Message:
    """A discovery message received: its action, RelatesTo and first match."""

    def __init__(self, data):
        self.data = data
        prefixes = {}
        events = ET.iterparse(io.BytesIO(data), events=("start-ns", "end"))
        for event, item in events:
            if event == "start-ns":
                prefixes[item[0]] = item[1]
        root = events.root
        self.action = root.findtext(f".//{{{WSA}}}Action")
        self.relates_to = root.findtext(f".//{{{WSA}}}RelatesTo")
        match = None
        for name in ("ProbeMatch", "ResolveMatch", "Hello", "Bye"):
            match = root.find(f".//{{{WSDD}}}{name}")
            if match is not None:
                break
        self.endpoint_reference = match.findtext(f"{{{WSA}}}EndpointReference/{{{WSA}}}Address")
        self.types = set()
        for qname in (match.findtext(f"{{{WSDD}}}Types") or "").split():
            prefix, _, local = qname.rpartition(":")
            self.types.add((prefixes.get(prefix), local))
        self.scopes = (match.findtext(f"{{{WSDD}}}Scopes") or "").split()
        self.xaddrs = (match.findtext(f"{{{WSDD}}}XAddrs") or "").split()


class MulticastListener:
    """Collects what is sent to the discovery group (Hello, Bye, Probes)."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind(("", GROUP[1]))
        membership = socket.inet_aton(GROUP[0]) + socket.inet_aton(LOOPBACK)
        self.socket.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
        self.socket.settimeout(0.5)
        self.received = queue.Queue()
        self.running = True
        self.thread = threading.Thread(target=self._receive, daemon=True)
        self.thread.start()

    def _receive(self):
        while self.running:
            try:
                data, _ = self.socket.recvfrom(65536)
            except socket.timeout:
                continue
            self.received.put(data)

    def next_with_action(self, action):
        """The next message of action; fails the test after the guard time."""
        while True:
            data = self.received.get(timeout=GUARD_SECONDS)
            message = Message(data)
            if message.action == action:
                return message

    def close(self):
        self.running = False
        self.thread.join()
        self.socket.close()


class Prober:
    """A client: sends to the group from its own port, reads unicast answers."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(LOOPBACK))
        self.socket.bind((LOOPBACK, 0))
        self.socket.settimeout(GUARD_SECONDS)

    def send(self, data):
        self.socket.sendto(data, GROUP)

    def answer(self):
        data, _ = self.socket.recvfrom(65536)
        return Message(data)

    def close(self):
        self.socket.close()


def message_id():
    return f"urn:uuid:{uuid.uuid4()}"


class DiscoveryTestCase(DeviceTestCase):
    listen = ("--listen", "127.0.0.1:0")

    def prepare_root(self, root):
        # Listening before the daemon starts, to hear its Hello.
        self.group = MulticastListener()
        self.addCleanup(self.group.close)
        self.prober = Prober()
        self.addCleanup(self.prober.close)

    def daemon_arguments(self):
        return ("--discovery", "--discovery-interface", LOOPBACK)

    def create_daemon(self, root):
        from device import Daemon
        return Daemon(root, extra_args=self.daemon_arguments(), listen=self.listen)

    def probe(self, **fields):
        """The answer to a Probe of fields, or None when the device answered a
        matching Probe sent after it first: the device handles datagrams in
        order, so an answer to the first would have come first."""
        first = message_id()
        self.prober.send(probe_envelope(first, **fields))
        control = message_id()
        self.prober.send(probe_envelope(control))
        answer = self.prober.answer()
        if answer.relates_to == control:
            return None
        self.assertEqual(answer.relates_to, first)
        self.assertEqual(self.prober.answer().relates_to, control)
        return answer

    def assertDescribesDevice(self, message, action):
        self.assertEqual(message.action, f"{WSDD}/{action}")
        self.assertTrue(message.endpoint_reference.startswith("urn:uuid:"), message.endpoint_reference)
        uuid.UUID(message.endpoint_reference[len("urn:uuid:"):])
        self.assertEqual(message.types, DEVICE_TYPES)
        self.assertIn(SCOPE, message.scopes)
        self.assertEqual(message.xaddrs, [self.daemon.base_url + "/onvif/device_service"])


class Discovery(DiscoveryTestCase):

    def test_hello_on_start_and_bye_on_stop(self):
        hello = self.group.next_with_action(f"{WSDD}/Hello")
        self.assertDescribesDevice(hello, "Hello")
        self.assertEqual(self.daemon.stop(), 0)
        bye = self.group.next_with_action(f"{WSDD}/Bye")
        self.assertEqual(bye.endpoint_reference, hello.endpoint_reference)

    def test_matching_probes_are_answered_with_the_device(self):
        cases = {
            "no types, no scopes": {},
            "the device type": {"types": "tds:Device"},
            "the transmitter type, any prefix": {"types": "x:NetworkVideoTransmitter", "prefixes": {"x": DN}},
            "both types": {"types": "dn:NetworkVideoTransmitter tds:Device"},
            "a scope": {"scopes": SCOPE},
            "a scope prefix by segments": {"scopes": "onvif://www.onvif.org/hardware"},
            "scheme and authority in any case": {"scopes": "ONVIF://WWW.onvif.org/hardware/"},
            "two scopes, explicit rule": {"scopes": f"{SCOPE} onvif://www.onvif.org/name",
                                          "match_by": PREFIX_RULE},
            "exact comparison": {"scopes": SCOPE, "match_by": STRCMP_RULE},
            "type and scope": {"types": "dn:NetworkVideoTransmitter", "scopes": SCOPE},
        }
        for name, fields in cases.items():
            with self.subTest(name):
                answer = self.probe(**fields)
                self.assertIsNotNone(answer, "no ProbeMatch")
                self.assertDescribesDevice(answer, "ProbeMatches")

    def test_probes_for_something_else_are_not_answered(self):
        cases = {
            "another type": {"types": "dn:Printer"},
            "the type name in another namespace": {"types": "x:NetworkVideoTransmitter",
                                                    "prefixes": {"x": "urn:example:other"}},
            "one type the device lacks": {"types": "tds:Device dn:Printer"},
            "another scope": {"scopes": "onvif://www.onvif.org/type/audio_encoder"},
            "a partial segment": {"scopes": "onvif://www.onvif.org/hard"},
            "a longer scope": {"scopes": SCOPE + "/more"},
            "one scope the device lacks": {"scopes": f"{SCOPE} onvif://www.onvif.org/location/moon"},
            "a prefix under exact comparison": {"scopes": "onvif://www.onvif.org/hardware",
                                                "match_by": STRCMP_RULE},
            "an unknown rule": {"scopes": SCOPE, "match_by": "urn:example:rule"},
        }
        for name, fields in cases.items():
            with self.subTest(name):
                self.assertIsNone(self.probe(**fields))

    def test_the_device_service_address_serves(self):
        answer = self.probe(types="dn:NetworkVideoTransmitter")
        tds = "http://www.onvif.org/ver10/device/wsdl"
        for xaddr in answer.xaddrs:
            with self.subTest(xaddr=xaddr):
                # The replay service is found from the address discovery gave.
                services = client.call(xaddr, f'<tds:GetServices xmlns:tds="{tds}">'
                                              "<tds:IncludeCapability>false</tds:IncludeCapability>"
                                              "</tds:GetServices>")
                self.assertEqual(services.status, 200, services.body)
                namespaces = [item.text for item in services.document.iter(f"{{{tds}}}Namespace")]
                self.assertIn(client.TRP, namespaces)
                # The device says it answers Resolves and sends a Bye.
                capabilities = client.call(xaddr, f'<tds:GetServiceCapabilities xmlns:tds="{tds}"/>')
                system = capabilities.document.find(f".//{{{tds}}}System")
                self.assertEqual((system.get("DiscoveryResolve"), system.get("DiscoveryBye")), ("true", "true"))
                reference = client.call(xaddr, f'<tds:GetEndpointReference xmlns:tds="{tds}"/>')
                self.assertIn(answer.endpoint_reference.encode(), reference.body)

    def test_resolve_of_the_device_is_answered(self):
        endpoint_reference = self.probe().endpoint_reference
        other = message_id()
        self.prober.send(resolve_envelope(other, message_id()))
        mine = message_id()
        self.prober.send(resolve_envelope(mine, endpoint_reference))
        answer = self.prober.answer()
        # The Resolve of another endpoint got nothing: the first answer is to ours.
        self.assertEqual(answer.relates_to, mine)
        self.assertDescribesDevice(answer, "ResolveMatches")
        self.assertEqual(answer.endpoint_reference, endpoint_reference)

    def test_garbage_and_oversized_datagrams_are_dropped(self):
        # Larger than the daemon reads (16 KiB), within what UDP carries.
        oversized = probe_envelope(message_id(), scopes=" ".join([SCOPE] * 1400))
        self.assertGreater(len(oversized), 50000)
        datagrams = [b"", b"\x00\xff garbage", b"<e:Envelope", b"<a>" * 5000,
                     probe_envelope(message_id())[:200], oversized,
                     probe_envelope(message_id()).replace(b"d:Probe", b"d:Unknown")]
        for datagram in datagrams:
            self.prober.send(datagram)
        # Still answering, and the first answer is to this Probe.
        self.assertIsNotNone(self.probe())


class DiscoveryOnWildcard(DiscoveryTestCase):
    listen = ("--listen", "0.0.0.0:0")

    def test_a_wildcard_listener_is_announced_on_each_interface_address(self):
        answer = self.probe()
        port = self.daemon.base_url.rsplit(":", 1)[1]
        # Loopback is the only interface of the suite's namespace.
        self.assertEqual(answer.xaddrs, [f"http://127.0.0.1:{port}/onvif/device_service"])


if __name__ == "__main__":
    unittest.main()
