"""Multicast replay: the URI GetReplayUri hands out for RTP-Multicast plays,
each session to a group and ports of its own from rtspd's pool (TTL 1), and
the group goes back to the pool when the session ends. The suite runs in a
network namespace of its own (test_discovery's), never on the machine's
network."""

import re
import socket
import struct
import unittest

from replay_stream import START, ReplayTestCase
from rtsp_client import READ_TIMEOUT_SECONDS, RtspConnection, parse_onvif_packet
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
                return datagram[header + 8:]
        return None


class Multicast(ReplayTestCase):

    def session(self, uri):
        connection = RtspConnection("127.0.0.1", self.rtspd.port, "viewer", self.root.passwords["viewer"])
        self.addCleanup(connection.close)
        described = connection.request("DESCRIBE", uri, dict(ONVIF, Accept="application/sdp"))
        self.assertEqual(described.status, 200)
        control = re.search(rb"\r\na=control:(\S+)", described.body.split(b"\r\nm=", 1)[1]).group(1).decode()
        set_up = connection.request("SETUP", control, dict(ONVIF, Transport=MULTICAST))
        self.assertEqual(set_up.status, 200, set_up.headers)
        return connection, transport_of(set_up)

    def test_the_multicast_uri_plays_to_a_group_of_the_sessions_own(self):
        uri = self.replay_uri(stream="RTP-Multicast")
        self.assertIn("streamtype=multicast", uri)
        first, (group, port, ttl) = self.session(uri)
        second, (other_group, other_port, _) = self.session(uri)
        self.assertEqual(ttl, 1)
        self.assertTrue(group.startswith("239.255."), group)
        self.assertNotEqual(group, other_group)

        with GroupReceiver(group, port) as receiver:
            self.assertEqual(first.request("PLAY", uri, ONVIF).status, 200)
            packet = parse_onvif_packet(receiver.payload())
        self.assertIsNotNone(packet)
        self.assertAlmostEqual(packet.ntp_unix, START.timestamp(), places=3)

        # Ended sessions give their groups back: a new session gets one of them again.
        for connection in (first, second):
            self.assertEqual(connection.request("TEARDOWN", uri, ONVIF).status, 200)
        _, (again, _, _) = self.session(uri)
        self.assertIn(again, (group, other_group))


if __name__ == "__main__":
    unittest.main()
