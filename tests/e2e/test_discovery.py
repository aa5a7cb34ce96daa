"""WS-Discovery as a client on the device's network sees it: Hello, Probe and
Resolve answers, Bye; and as an attacker would use it: spoofed floods,
repeated messages, Probes aimed at privileged ports.

The suite runs in a network namespace of its own (only its loopback, with a
multicast route), so nothing reaches or comes from the machine's network; it
is skipped where a network namespace cannot be made.
"""

import ctypes
import io
import itertools
import os
import queue
import select
import shutil
import socket
import struct
import subprocess
import threading
import time
import unittest
import uuid
import xml.etree.ElementTree as ET

from device import GUARD_SECONDS, DeviceTestCase, client

GROUP = ("239.255.255.250", 3702)
LOOPBACK = "127.0.0.1"
DEVICE = (LOOPBACK, GROUP[1])  # the device's own address, for unicast Probes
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


class DatagramReceiver:
    """Hands each datagram arriving on a bound socket to on_datagram, in a
    thread of its own, until closed."""

    def __init__(self, bound):
        self.socket = bound
        self.socket.settimeout(0.2)
        self.running = True
        self.thread = threading.Thread(target=self._receive, daemon=True)
        self.thread.start()

    def on_datagram(self, data):
        raise NotImplementedError

    def _receive(self):
        while self.running:
            try:
                data = self.socket.recv(65536)
            except socket.timeout:
                continue
            self.on_datagram(data)

    def close(self):
        self.running = False
        self.thread.join()
        self.socket.close()


class MulticastListener(DatagramReceiver):
    """Collects what is sent to the discovery group (Hello, Bye, Probes)."""

    def __init__(self):
        self.received = queue.Queue()
        bound = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        bound.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        bound.bind(("", GROUP[1]))
        membership = socket.inet_aton(GROUP[0]) + socket.inet_aton(LOOPBACK)
        bound.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
        super().__init__(bound)

    def on_datagram(self, data):
        self.received.put(data)

    def next_with_action(self, action):
        """The next message of action; fails the test after the guard time."""
        while True:
            data = self.received.get(timeout=GUARD_SECONDS)
            message = Message(data)
            if message.action == action:
                return message


# The device answers each source address only a few times a second: each
# client of the tests probes from an address of its own.
_addresses = (f"127.{n // 250 % 250}.{n % 250 + 2}.{n // 62500 + 2}" for n in itertools.count(1000))


def fresh_address():
    return next(_addresses)


class Prober:
    """A client: sends to the group (or to the device, unicast) from its own
    address and port, reads unicast answers."""

    def __init__(self, destination=GROUP, source=None, port=0):
        self.destination = destination
        self.address = source or fresh_address()
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(LOOPBACK))
        self.socket.bind((self.address, port))
        self.socket.settimeout(GUARD_SECONDS)

    def send(self, data):
        self.socket.sendto(data, self.destination)

    def pending(self):
        """Whether an answer is waiting, without waiting for one."""
        return bool(select.select([self.socket], [], [], 0)[0])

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
        """The answer to a unicast Probe of fields, from a client of its own,
        or None when the device answered a matching Probe sent after it first:
        the device handles datagrams in order and answers a unicast Probe at
        once, so an answer to the first would have come first."""
        prober = Prober(DEVICE)
        self.addCleanup(prober.close)
        first = message_id()
        prober.send(probe_envelope(first, **fields))
        control = message_id()
        prober.send(probe_envelope(control))
        answer = prober.answer()
        if answer.relates_to == control:
            return None
        self.assertEqual(answer.relates_to, first)
        self.assertEqual(prober.answer().relates_to, control)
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


def spoofed_probe(source, message, destination=DEVICE):
    """An IPv4/UDP packet carrying message from source (address, port), for a
    raw socket: what an attacker sends in a victim's name."""
    udp_length = 8 + len(message)
    udp = struct.pack("!HHHH", source[1], destination[1], udp_length, 0)  # no checksum (IPv4 allows it)
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + udp_length, 0, 0, 64, socket.IPPROTO_UDP, 0,
                     socket.inet_aton(source[0]), socket.inet_aton(destination[0]))
    return ip + udp + message


class AnswerCounter(DatagramReceiver):
    """Counts everything the device sends to a port on any loopback address:
    what a victim of spoofed Probes receives."""

    def __init__(self, port):
        self.answers = 0
        self.bytes = 0
        bound = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        bound.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
        bound.bind(("0.0.0.0", port))
        super().__init__(bound)

    def on_datagram(self, data):
        self.answers += 1
        self.bytes += len(data)


class Reflection(DiscoveryTestCase):
    """Discovery cannot be aimed at someone else: answers are bounded per
    source and in all, a repeated message is answered once, and a Probe that
    names a privileged port is dropped."""

    VICTIM_PORT = 40000
    # The device's budget (answer_budget_limits): per source 4 at once, then
    # 2 a second; in all 32 at once, then 20 a second.
    SOURCE_BURST, SOURCE_RATE = 4, 2
    TOTAL_BURST, TOTAL_RATE = 32, 20
    FLOOD_PACKETS = 100000
    FLOOD_SECONDS = 10

    def flood(self, sources):
        """Sends FLOOD_PACKETS spoofed Probes, cycling through sources, with
        fresh MessageIDs (for at most FLOOD_SECONDS); the bytes sent and the
        seconds taken."""
        try:
            raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
        except PermissionError as error:
            self.skipTest(f"no raw socket: {error}")
        self.addCleanup(raw.close)
        template = spoofed_probe(sources[0], probe_envelope(f"urn:uuid:{uuid.UUID(int=0)}"))
        marker = str(uuid.UUID(int=0)).encode()
        sent = 0
        started = time.monotonic()
        for count in range(self.FLOOD_PACKETS):
            source = sources[count % len(sources)]
            packet = bytearray(template)
            packet[12:16] = socket.inet_aton(source[0])
            at = packet.index(marker)
            packet[at:at + len(marker)] = str(uuid.UUID(int=count + 1)).encode()
            try:
                raw.sendto(packet, (DEVICE[0], 0))
            except BlockingIOError:
                continue
            sent += len(packet)
            if count % 1000 == 0 and time.monotonic() - started > self.FLOOD_SECONDS:
                break
        return sent, time.monotonic() - started

    def genuine_probe(self, attempts=50):
        """Whether a Probe from a fresh address is answered, repeated as
        clients repeat it (a flood can fill the device's receive buffer, and
        the network drops what does not fit), at most attempts times."""
        prober = Prober(DEVICE)
        self.addCleanup(prober.close)
        prober.socket.settimeout(0.2)
        for _ in range(attempts):
            prober.send(probe_envelope(message_id()))
            try:
                prober.answer()
                return True
            except socket.timeout:
                continue
        return False

    def settle(self):
        """Until the device has handled what was sent before: a Probe from a
        fresh address is answered after them (unicast Probes are answered in
        order, at once)."""
        self.assertTrue(self.genuine_probe(), "the device answers no more")

    def test_a_spoofed_flood_at_one_victim_gets_it_a_few_answers(self):
        victim = AnswerCounter(self.VICTIM_PORT)
        self.addCleanup(victim.close)
        # A genuine client from a fresh address is answered while the flood
        # runs.
        genuine = []
        client_thread = threading.Thread(target=lambda: genuine.append(self.genuine_probe()))
        client_thread.start()
        sent, seconds = self.flood([(fresh_address(), self.VICTIM_PORT)])
        client_thread.join()
        self.assertEqual(genuine, [True])
        self.settle()
        elapsed = seconds + 1  # the device may still read the flood after it was sent
        self.assertLessEqual(victim.answers, self.SOURCE_BURST + self.SOURCE_RATE * elapsed)
        self.assertGreater(victim.answers, 0, "the victim's first Probes were answered")
        self.assertLessEqual(victim.bytes, 0.05 * sent, f"{victim.bytes} bytes out for {sent} in")

    def test_a_spoofed_flood_from_many_sources_is_bounded_in_all(self):
        victims = AnswerCounter(self.VICTIM_PORT)
        self.addCleanup(victims.close)
        sources = [(fresh_address(), self.VICTIM_PORT) for _ in range(2000)]
        sent, seconds = self.flood(sources)
        time.sleep(1)  # past the flood, the budget grows back
        self.settle()
        elapsed = seconds + 2
        self.assertLessEqual(victims.answers, self.TOTAL_BURST + self.TOTAL_RATE * elapsed)
        self.assertLessEqual(victims.bytes, 0.05 * sent, f"{victims.bytes} bytes out for {sent} in")

    def test_a_repeated_message_is_answered_once(self):
        prober = Prober(DEVICE)
        self.addCleanup(prober.close)
        repeated = message_id()
        for _ in range(3):
            prober.send(probe_envelope(repeated))
        # The same MessageID from another client: a replay.
        other = Prober(DEVICE)
        self.addCleanup(other.close)
        other.send(probe_envelope(repeated))
        control = message_id()
        prober.send(probe_envelope(control))
        self.assertEqual(prober.answer().relates_to, repeated)
        self.assertEqual(prober.answer().relates_to, control)
        self.assertFalse(prober.pending() or other.pending(), "a repeated Probe was answered again")
        # A Resolve is a message like any other.
        reference = self.probe().endpoint_reference
        resolve = message_id()
        for _ in range(2):
            prober.send(resolve_envelope(resolve, reference))
        prober.send(probe_envelope(control))  # answered before: dropped as well
        final = message_id()
        prober.send(probe_envelope(final))
        self.assertEqual(prober.answer().relates_to, resolve)
        self.assertEqual(prober.answer().relates_to, final)

    def test_answers_to_one_source_are_bounded(self):
        prober = Prober(DEVICE)
        self.addCleanup(prober.close)
        sent = [message_id() for _ in range(self.SOURCE_BURST * 3)]
        started = time.monotonic()
        for each in sent:
            prober.send(probe_envelope(each))
        self.settle()
        elapsed = time.monotonic() - started
        answered = 0
        while prober.pending():
            prober.answer()
            answered += 1
        self.assertGreaterEqual(answered, self.SOURCE_BURST)
        self.assertLessEqual(answered, self.SOURCE_BURST + self.SOURCE_RATE * elapsed)

    def test_a_unicast_probe_from_a_privileged_port_is_dropped(self):
        for port, answered in ((53, False), (123, False), (1023, False), (1024, True)):
            with self.subTest(port=port):
                address = fresh_address()
                named = Prober(DEVICE, source=address, port=port)
                self.addCleanup(named.close)
                named.send(probe_envelope(message_id()))
                self.settle()
                self.assertEqual(named.pending(), answered)
        # To the group, the port is no reason to drop it (the answer comes
        # after the random delay).
        group = Prober(GROUP, port=1000)
        self.addCleanup(group.close)
        group.send(probe_envelope(message_id()))
        self.assertEqual(group.answer().action, f"{WSDD}/ProbeMatches")

    def test_multicast_answers_wait_a_random_time(self):
        probers = [Prober(GROUP) for _ in range(8)]
        for prober in probers:
            self.addCleanup(prober.close)
        sent = time.monotonic()
        for prober in probers:
            prober.send(probe_envelope(message_id()))
        arrivals = []
        waiting = {prober.socket: prober for prober in probers}
        while waiting:
            ready, _, _ = select.select(list(waiting), [], [], GUARD_SECONDS)
            self.assertTrue(ready, "a multicast Probe got no answer")
            arrived = time.monotonic() - sent
            for each in ready:
                self.assertEqual(waiting.pop(each).answer().action, f"{WSDD}/ProbeMatches")
                arrivals.append(arrived)
        # Eight answers sent at once would arrive together; spread over the
        # 500 ms the protocol allows, all within 50 ms of each other is a
        # chance of less than one in a million.
        self.assertGreater(max(arrivals) - min(arrivals), 0.05, arrivals)


class DiscoveryWithAnUnusableReference(DiscoveryTestCase):
    """A corrupt endpoint reference file does not stop the daemon: it is
    replaced with a fresh reference, which discovery and the device service
    both give."""

    def prepare_root(self, root):
        super().prepare_root(root)
        root.write("/etc/ws/endpoint-reference.conf", "[Device\nEndpointReference=\0\n")

    def test_the_daemon_starts_with_a_fresh_reference(self):
        hello = self.group.next_with_action(f"{WSDD}/Hello")
        self.assertDescribesDevice(hello, "Hello")
        self.assertIn(hello.endpoint_reference, self.root.read("/etc/ws/endpoint-reference.conf").decode())
        self.assertEqual(self.probe().endpoint_reference, hello.endpoint_reference)
        self.assertIn("endpoint reference", self.daemon.stderr_text())


class DiscoveryOnWildcard(DiscoveryTestCase):
    listen = ("--listen", "0.0.0.0:0")

    def test_a_wildcard_listener_is_announced_on_each_interface_address(self):
        answer = self.probe()
        port = self.daemon.base_url.rsplit(":", 1)[1]
        # Loopback is the only interface of the suite's namespace.
        self.assertEqual(answer.xaddrs, [f"http://127.0.0.1:{port}/onvif/device_service"])


if __name__ == "__main__":
    unittest.main()
