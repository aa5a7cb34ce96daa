"""The POST leg of a tunnel as players use it: a length declared once
(32767) and then RTSP requests written on that one connection for as long as
the session lasts. What comes past the declared body is the same leg's stream
until the client closes."""

import base64
import os
import socket
import time
import unittest

from device import TlsDaemon
from test_tls import make_certificate
from test_tunnel import WAIT_SECONDS, TunnelTestCase

DECLARED = 32767
# Well past the declared body: a long replay's keep-alives and seeks.
STREAM_BYTES = 100 * 1024 + 1


def request(cseq):
    """One RTSP request, base64 without padding so that requests in a row decode as one."""
    text = f"OPTIONS rtsp://device/onvif-media/record/play.zel RTSP/1.0\r\nCSeq: {cseq}\r\nUser-Agent: player"
    text += " " * (-(len(text) + 4) % 3) + "\r\n\r\n"
    return base64.b64encode(text.encode())


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class PastTheDeclaredBody(TunnelTestCase):

    def test_requests_past_the_declared_body_are_all_answered(self):
        get, post = self.open_tunnel("long")
        requests, cseq = [], 0
        while sum(map(len, requests)) < STREAM_BYTES:
            cseq += 1
            requests.append(request(cseq))
        # The first piece crosses the declared end in one write, so the
        # server reads past the body before it knows the body has ended.
        first = 0
        while sum(map(len, requests[:first])) < DECLARED + 4096:
            first += 1
        batches = [requests[:first]] + [requests[at:at + 50] for at in range(first, len(requests), 50)]
        answered = 0
        for batch in batches:
            post.send(b"".join(batch))
            for _ in batch:
                answered += 1
                self.assertIn(f"CSeq: {answered}\r\n", get.rtsp_answer())
        # The RTSP server got the stream byte for byte on one POST leg.
        sent = b"".join(requests)
        upstream = self.peer.posts["long"]
        self.assertTrue(self.peer.wait_for(lambda: len(upstream[0].body) >= len(sent), WAIT_SECONDS))
        self.assertEqual(len(upstream), 1)
        self.assertEqual(bytes(upstream[0].body), sent)
        self.assertSoapServed()

    def test_closing_the_continued_leg_leaves_the_tunnel_waiting(self):
        before = descriptors(self.daemon.process.pid)
        get, post = self.open_tunnel("closing")
        sent = b"".join(request(cseq) for cseq in range(1, DECLARED // len(request(1)) + 10))
        post.send(sent)
        # Read, so that closing is not a reset that drops what is in flight.
        self.assertEqual(post.answer_head()[0], 101)
        post.connection.close()
        upstream = self.peer.posts["closing"][0]
        self.assertTrue(self.peer.wait_for(upstream.ended.is_set, WAIT_SECONDS))
        self.assertEqual(bytes(upstream.body), sent)
        again = self.post("closing")
        again.ask("OPTIONS", 99)
        answers = [get.rtsp_answer() for _ in range(DECLARED // len(request(1)) + 10)]
        self.assertIn("CSeq: 99\r\n", answers[-1])
        again.connection.close()
        get.connection.close()
        self.assertTrue(self.peer.wait_for(lambda: self.peer.gets["closing"].ended.is_set()
                                           and self.peer.posts["closing"][1].ended.is_set(), WAIT_SECONDS))
        # Every socket of the tunnel is closed, the one handed over too.
        deadline = time.monotonic() + WAIT_SECONDS
        while descriptors(self.daemon.process.pid) > before and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(descriptors(self.daemon.process.pid), before)

    def test_a_flood_the_rtsp_server_does_not_read_is_held_back(self):
        get, post = self.open_tunnel("flood")
        post.send(b"A" * DECLARED)
        upstream = self.peer.posts["flood"][0]
        self.assertTrue(self.peer.wait_for(lambda: len(upstream.body) >= DECLARED, WAIT_SECONDS))
        self.assertEqual(post.answer_head()[0], 101)
        self.peer.reading_posts.clear()
        chunk, most = b"B" * (1 << 20), 256
        post.connection.settimeout(2)
        # Pushes until the client is held back three times: on a loaded
        # machine a relay still draining slowly may take another chunk after
        # the first hold, so one hold alone says nothing.
        sent, holds = 0, 0
        while sent < most and holds < 3:
            try:
                post.connection.sendall(chunk)
                sent += 1
            except socket.timeout:
                holds += 1
        # Held by what the sockets and the relay's bounded buffer hold: the
        # server's memory stays flat while the client keeps pushing.
        self.assertLess(sent, most)
        settled = resident_kib(self.daemon.process.pid)
        for _ in range(2):
            try:
                post.connection.sendall(chunk)
            except socket.timeout:
                pass
        self.assertLess(resident_kib(self.daemon.process.pid) - settled, 4 * 1024)
        self.peer.reading_posts.set()
        post.connection.settimeout(WAIT_SECONDS)
        post.connection.close()
        self.assertTrue(self.peer.wait_for(upstream.ended.is_set, WAIT_SECONDS))
        # Nothing the client got to send was lost.
        self.assertGreaterEqual(len(upstream.body), DECLARED + sent * len(chunk))
        self.assertEqual(bytes(upstream.body[DECLARED:]).strip(b"B"), b"")
        get.connection.close()
        self.assertSoapServed()


class PastTheDeclaredBodyOverTls(PastTheDeclaredBody):

    def create_daemon(self, root):
        certificate, key = make_certificate(root.scratch)
        return TlsDaemon(root, certificate, key)


if __name__ == "__main__":
    unittest.main()
