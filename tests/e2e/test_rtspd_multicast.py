"""Multicast replay: the URI GetReplayUri hands out for RTP-Multicast plays,
each session to a group and ports of its own from rtspd's pool (by default
239.255.42.1 to .254, TTL 1; or as configured), its SDP names that group, and
the group goes back to the pool when the session ends. The suite runs in a
network namespace of its own (test_discovery's), never on the machine's
network."""

import re
import socket
import struct
import unittest

from replay_stream import START, ReplayTestCase
from rtsp_client import READ_TIMEOUT_SECONDS, RtspConnection, parse_onvif_packet, setup_tcp
from test_discovery import setUpModule  # noqa: F401 (the namespace)

ONVIF = {"Require": "onvif-replay"}
MULTICAST = "RTP/AVP;multicast"


def transport_of(answer):
    """The group, first port and TTL of a SETUP's answer."""
    transport = answer.header("Transport")
    group = re.search(r"destination=([0-9.]+)", transport).group(1)
    port = int(re.search(r"port=(\d+)", transport).group(1))
    ttl = int(re.search(r"ttl=(\d+)", transport).group(1))
    return group, port, ttl


def described_group(sdp):
    """The group, port and TTL the video track's c= and m= lines name; the
    group is None when c= names none (0.0.0.0)."""
    track = sdp.split(b"\r\nm=video ", 1)[1]
    port = int(track.split(b" ", 1)[0])
    address, _, ttl = re.search(rb"\r\nc=IN IP4 (\S+)", track).group(1).decode().partition("/")
    return (None if address == "0.0.0.0" else address), port, int(ttl or 0)


class GroupReceiver:
    """What is sent to the group's RTP port, read from a raw socket: rtspd
    binds the group's ports itself (for RTCP) without letting another socket
    share them."""

    def __init__(self, group, port):
        self.group, self.port = group, port
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_UDP)
        self.socket.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                               struct.pack("4s4s", socket.inet_aton(group), socket.inet_aton("127.0.0.1")))
        self.socket.settimeout(READ_TIMEOUT_SECONDS)
        self.ttl = None  # the IP TTL of the last datagram read

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.socket.close()

    def payload(self):
        """The next datagram's payload to the group's RTP port (bounded by the socket's timeout)."""
        for _ in range(10000):
            datagram = self.socket.recv(65536)
            header = (datagram[0] & 0x0F) * 4
            destination = socket.inet_ntoa(datagram[16:20])
            port = struct.unpack_from("!H", datagram, header + 2)[0]
            if destination == self.group and port == self.port:
                self.ttl = datagram[8]
                return datagram[header + 8:]
        return None


class MulticastCase(ReplayTestCase):
    """Multicast sessions on connections of their own."""

    def connect(self):
        connection = RtspConnection("127.0.0.1", self.rtspd.port, "viewer", self.root.passwords["viewer"])
        self.addCleanup(connection.close)
        return connection

    def describe(self, connection, uri):
        described = connection.request("DESCRIBE", uri, dict(ONVIF, Accept="application/sdp"))
        self.assertEqual(described.status, 200)
        return described.body

    def set_up(self, connection, sdp, status=200):
        control = re.search(rb"\r\na=control:(\S+)", sdp.split(b"\r\nm=", 1)[1]).group(1).decode()
        set_up = connection.request("SETUP", control, dict(ONVIF, Transport=MULTICAST))
        self.assertEqual(set_up.status, status, set_up.headers)
        return set_up

    def session(self, uri):
        """A multicast session on a connection of its own: the connection,
        the group, port and TTL its SETUP was given, and those its SDP named."""
        connection = self.connect()
        sdp = self.describe(connection, uri)
        return connection, transport_of(self.set_up(connection, sdp)), described_group(sdp)


class Multicast(MulticastCase):

    def test_the_multicast_uri_plays_to_a_group_of_the_sessions_own(self):
        uri = self.replay_uri(stream="RTP-Multicast")
        self.assertIn("streamtype=multicast", uri)
        self.wait_for_log(r"multicast replay to 239\.255\.42\.1 to 239\.255\.42\.254 \(254 groups\), "
                          r"ports 50002-50509, TTL 1")
        first, (group, port, ttl), named = self.session(uri)
        second, (other_group, other_port, _), other_named = self.session(uri)
        self.assertEqual(ttl, 1)
        self.assertTrue(group.startswith("239.255."), group)
        self.assertNotEqual(group, other_group)
        # The SDP names the group, port and TTL the SETUP then gives.
        self.assertEqual(named, (group, port, ttl))
        self.assertEqual(other_named, (other_group, other_port, ttl))

        with GroupReceiver(group, port) as receiver:
            self.assertEqual(first.request("PLAY", uri, ONVIF).status, 200)
            packet = parse_onvif_packet(receiver.payload())
            self.assertEqual(receiver.ttl, 1)
        self.assertIsNotNone(packet)
        self.assertAlmostEqual(packet.ntp_unix, START.timestamp(), places=3)

        # Ended sessions give their groups back: a new session gets one of them again.
        for connection in (first, second):
            self.assertEqual(connection.request("TEARDOWN", uri, ONVIF).status, 200)
        _, (again, _, _), _ = self.session(uri)
        self.assertIn(again, (group, other_group))


class ConfiguredGroups(MulticastCase):
    """rtspd given a range of three groups and a TTL of its own."""

    def rtspd_arguments(self):
        return ("--multicast-range", "239.1.2.254-239.1.3.0", "--multicast-ttl", "4")

    def test_the_configured_groups_and_ttl_are_served_and_bound_the_sessions(self):
        self.wait_for_log(r"multicast replay to 239\.1\.2\.254 to 239\.1\.3\.0 \(3 groups\), "
                          r"ports 50002-50007, TTL 4")
        # A unicast URI's SDP names no group, and its media holds none.
        unicast = self.replay_uri()
        self.assertIn("streamtype=unicast", unicast)
        self.assertEqual(described_group(self.describe(self.connect(), unicast)), (None, 0, 0))

        uri = self.replay_uri(stream="RTP-Multicast")
        sessions = [self.session(uri) for _ in range(3)]
        given = {transport for _, transport, _ in sessions}
        self.assertEqual(given, {("239.1.2.254", 50002, 4), ("239.1.2.255", 50004, 4), ("239.1.3.0", 50006, 4)})
        self.assertEqual(given, {named for _, _, named in sessions})

        # No group left: the SDP names none and a multicast SETUP is refused;
        # the URI still plays over TCP.
        connection = self.connect()
        sdp = self.describe(connection, uri)
        self.assertEqual(described_group(sdp)[0], None)
        self.set_up(connection, sdp, status=461)
        self.assertEqual(setup_tcp(self.connect(), uri, ONVIF).status, 200)

        first, (group, port, _), _ = sessions[0]
        with GroupReceiver(group, port) as receiver:
            self.assertEqual(first.request("PLAY", uri, ONVIF).status, 200)
            self.assertIsNotNone(parse_onvif_packet(receiver.payload()))
            self.assertEqual(receiver.ttl, 4)
        self.assertEqual(first.request("TEARDOWN", uri, ONVIF).status, 200)
        _, again, named = self.session(uri)
        self.assertEqual((again, named), ((group, port, 4), (group, port, 4)))


if __name__ == "__main__":
    unittest.main()
