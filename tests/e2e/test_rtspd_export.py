"""A replay as fast as the client reads (Rate-Control: no) over TCP, direct
or tunnelled through wsd, comes in packets larger than a network's MTU that
still carry every frame whole; paced playback and UDP keep packets that fit
the network."""

import json
import socket
import struct
import subprocess
import tempfile
import unittest

from device import GUARD_SECONDS
from recording_media import FRAME_RATE
from replay_stream import RECORDING_SECONDS, ReplayTestCase
from rtsp_client import parse_onvif_packet, setup_tcp

QUERY = "onvifreplayid=Recording-1&onvifreplayext=1&streamtype=unicast&session_timeout=60"
ONVIF = {"Require": "onvif-replay"}
EXPORT = dict(ONVIF, **{"Rate-Control": "no"})
FRAMES = FRAME_RATE * RECORDING_SECONDS
# The payloader's own size, which paced playback keeps, and the ONVIF
# extension written after it.
NETWORK_PACKET = 1400 + 16
# Packets read of paced playback: a fraction of a second.
PACED_PACKETS = 40
START_CODE = b"\x00\x00\x00\x01"


def rtp_payload(packet):
    offset = 12 + 4 * (packet[0] & 0x0F)
    if packet[0] & 0x10:
        words = struct.unpack_from("!H", packet, offset + 2)[0]
        offset += 4 + 4 * words
    return packet[offset:]


def annex_b(packets):
    """The H.264 stream the packets carry (RFC 6184: single NAL units,
    STAP-A and FU-A), with start codes."""
    stream = bytearray()
    for packet in packets:
        payload = rtp_payload(packet)
        kind = payload[0] & 0x1F
        if kind == 24:
            offset = 1
            while offset + 2 <= len(payload):
                size = struct.unpack_from("!H", payload, offset)[0]
                stream += START_CODE + payload[offset + 2:offset + 2 + size]
                offset += 2 + size
        elif kind == 28:
            if payload[1] & 0x80:
                stream += START_CODE + bytes([(payload[0] & 0xE0) | (payload[1] & 0x1F)])
            stream += payload[2:]
        else:
            stream += START_CODE + payload
    return bytes(stream)


def decoded_frames(stream):
    with tempfile.NamedTemporaryFile(suffix=".h264") as file:
        file.write(stream)
        file.flush()
        probed = subprocess.run(
            ["ffprobe", "-v", "error", "-f", "h264", "-count_frames", "-show_entries",
             "stream=nb_read_frames", "-of", "json", file.name],
            capture_output=True, text=True, timeout=GUARD_SECONDS, check=True)
    return int(json.loads(probed.stdout)["streams"][0]["nb_read_frames"])


class Export(ReplayTestCase):

    def direct(self):
        return self.direct_viewer(QUERY)

    def tunnelled(self):
        return self.tunnelled_viewer(QUERY)

    def test_exports_over_tcp_come_in_large_packets_with_every_frame_whole(self):
        for name, open_connection in [("direct", self.direct), ("tunnelled", self.tunnelled)]:
            with self.subTest(name):
                connection, uri = open_connection()
                self.assertEqual(setup_tcp(connection, uri, ONVIF).status, 200)
                self.assertEqual(connection.request("PLAY", uri, EXPORT).status, 200)
                # Every packet of the last access unit is marked T; its
                # marker bit ends it.
                packets = [connection.read_packet()]
                while not (parse_onvif_packet(packets[-1]).terminal and parse_onvif_packet(packets[-1]).marker):
                    packets.append(connection.read_packet())
                self.assertGreater(max(map(len, packets)), 2 * NETWORK_PACKET)
                self.assertEqual(decoded_frames(annex_b(packets)), FRAMES)
                # Played again at the recording's pace: packets that fit. The
                # PLAY's own are told by its CSeq: the export's last frame may
                # still be on its way after the packet marked T.
                self.assertEqual(connection.request("PLAY", uri, dict(ONVIF, Range="npt=0-")).status, 200)
                paced = [connection.read_packet() for _ in range(PACED_PACKETS)]
                paced = [packet for packet in paced if parse_onvif_packet(packet).cseq == connection.cseq & 0xFF]
                self.assertGreater(len(paced), PACED_PACKETS // 2)
                self.assertLessEqual(max(map(len, paced)), NETWORK_PACKET)

    def test_exports_over_udp_keep_packets_that_fit_the_network(self):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as rtp, \
                socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as rtcp:
            rtp.bind(("127.0.0.1", 0))
            port = rtp.getsockname()[1]
            try:
                rtcp.bind(("127.0.0.1", port + 1))
            except OSError:
                self.skipTest("no pair of UDP ports free")
            rtp.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
            rtp.settimeout(GUARD_SECONDS)
            connection, uri = self.direct()
            described = connection.request("DESCRIBE", uri, dict(ONVIF, Accept="application/sdp"))
            self.assertEqual(described.status, 200)
            base = described.header("Content-Base")
            set_up = connection.request("SETUP", base.rstrip("/") + "/stream=0",
                                        dict(ONVIF, Transport=f"RTP/AVP;unicast;client_port={port}-{port + 1}"))
            self.assertEqual(set_up.status, 200)
            self.assertEqual(connection.request("PLAY", uri, EXPORT).status, 200)
            sizes = [len(rtp.recv(65536)) for _ in range(PACED_PACKETS)]
            self.assertLessEqual(max(sizes), NETWORK_PACKET)


if __name__ == "__main__":
    unittest.main()
