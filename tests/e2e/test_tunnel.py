"""RTSP-over-HTTP tunnels through wsd's own port, relayed to the RTSP server
that rtsp.conf names; here the tests' own tunnel peer plays that server."""

import base64
import os
import re
import select
import socket
import time
import unittest
import urllib.parse

from device import RTSP_CONF, DeviceTestCase, TlsDaemon, client
from test_http import Reader, post as soap_post, received_end
from test_tls import make_certificate
from tunnel_peer import GET_ANSWER, TunnelPeer

# Bounds waits for something that must happen; nothing is asserted about speed.
WAIT_SECONDS = 20
# A newcomer is owed an answer within 100 ms; a loaded machine gets ten times that.
NEWCOMER_SECONDS = 1.0
# For the relay to take in a leg sent first before the next one is sent; the
# outcome asserted is the same whichever it takes in first.
LEG_SETTLE_SECONDS = 0.3


class TunnelLeg:
    """One leg of a tunnel as a client opens it, over a raw connection."""

    def __init__(self, test, method, cookie, target, extra="", length=32767, version="1.1", source=None):
        self.connection = test.connect(source)
        self.pending = b""
        head = f"{method} {target} HTTP/{version}\r\nHost: device\r\n"
        if cookie is not None:
            head += f"x-sessioncookie: {cookie}\r\n"
        if method == "GET":
            head += "Accept: application/x-rtsp-tunnelled\r\n"
        else:
            head += (f"Content-Type: application/x-rtsp-tunnelled\r\n"
                     f"Content-Length: {length}\r\n")
        self.connection.sendall((head + "Pragma: no-cache\r\nCache-Control: no-cache\r\n"
                                 + extra + "\r\n").encode())

    def send(self, data):
        self.connection.sendall(data)

    def ask(self, method, cseq):
        """Sends one RTSP request, base64 as the POST leg carries it."""
        request = f"{method} rtsp://device/onvif-media/record/play.zel RTSP/1.0\r\nCSeq: {cseq}\r\n\r\n"
        self.send(base64.b64encode(request.encode()))

    def _fill(self):
        try:
            data = self.connection.recv(65536)
        except (ConnectionResetError, BrokenPipeError):
            data = b""
        if not data:
            raise EOFError
        self.pending += data

    def read_until(self, marker):
        while marker not in self.pending:
            self._fill()
        at = self.pending.index(marker) + len(marker)
        taken, self.pending = self.pending[:at], self.pending[at:]
        return taken

    def read_exactly(self, size):
        while len(self.pending) < size:
            self._fill()
        taken, self.pending = self.pending[:size], self.pending[size:]
        return taken

    def answer_head(self):
        """Status and headers (lower-case names) of the HTTP answer."""
        head = self.read_until(b"\r\n\r\n").decode("latin-1")
        lines = head.split("\r\n")
        status = int(re.match(r"HTTP/1\.[01] (\d{3})", lines[0]).group(1))
        headers = {name.strip().lower(): value.strip()
                   for name, _, value in (line.partition(":") for line in lines[1:] if line)}
        return status, headers

    def rtsp_answer(self):
        return self.read_until(b"\r\n\r\n").decode("latin-1")

    def ends(self):
        """Whether the connection ends, with nothing more, within WAIT_SECONDS."""
        try:
            while True:
                self._fill()
        except EOFError:
            return True
        except socket.timeout:
            return False


class TunnelTestCase(DeviceTestCase):
    target = ("/onvif-media/record/play.zel?onvifreplayid=Recording-1&onvifreplayext=1"
              "&streamtype=unicast&session_timeout=60&tunnel=RTSP")

    def prepare_root(self, root):
        self.peer = TunnelPeer()
        self.addCleanup(self.peer.close)
        root.write(RTSP_CONF, f"[Network.RTSP]\nPort={self.peer.port}\n")

    def connect(self, source=None):
        """A raw connection to the daemon, in TLS when it serves HTTPS; from
        the loopback address source when given."""
        url = urllib.parse.urlsplit(self.daemon.base_url)
        connection = socket.create_connection((url.hostname, url.port), timeout=WAIT_SECONDS,
                                              source_address=(source, 0) if source else None)
        if self.daemon.tls:
            connection = self.daemon.tls.wrap_socket(connection, server_hostname=url.hostname)
        self.addCleanup(connection.close)
        return connection

    def get(self, cookie, target=None, extra="", source=None):
        return TunnelLeg(self, "GET", cookie, target or self.target, extra, source=source)

    def post(self, cookie, target=None, extra="", length=32767, version="1.1", source=None):
        return TunnelLeg(self, "POST", cookie, target or self.target, extra, length, version, source)

    def open_tunnel(self, cookie, source=None):
        """A GET leg answered 200 and its POST leg, paired at the peer."""
        get = self.get(cookie, source=source)
        self.assertEqual(get.answer_head()[0], 200)
        post = self.post(cookie, source=source)
        self.assertTrue(self.peer.wait_for(lambda: cookie in self.peer.posts, WAIT_SECONDS))
        return get, post

    def assertSoapServed(self):
        answer = self.daemon.call(client.get_service_capabilities_body())
        self.assertAnswered(answer)


class Relaying(TunnelTestCase):

    def test_requests_and_answers_cross_the_tunnel(self):
        get = self.get("c00kie1", extra="Authorization: Digest username=\"viewer\"\r\n"
                                         "Connection: keep-alive, X-Hop\r\nX-Hop: 1\r\n"
                                         "Keep-Alive: timeout=5\r\nUser-Agent: test\r\n"
                                         "X-Forwarded-For: 192.0.2.7\r\n")
        status, headers = get.answer_head()
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "application/x-rtsp-tunnelled")
        self.assertNotIn("transfer-encoding", headers)
        self.assertNotIn("content-length", headers)
        post = self.post("c00kie1", extra="Expect: 100-continue\r\n")
        for cseq, method in enumerate(["OPTIONS", "DESCRIBE", "SETUP", "PLAY"], start=1):
            post.ask(method, cseq)
            self.assertEqual(get.rtsp_answer(),
                             f"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nX-Method: {method}\r\n\r\n")
        # The RTSP server sees the target as sent and the tunnel's own
        # headers only: nothing hop-by-hop, no credentials, and the client's
        # address as wsd saw it, whatever the client claims.
        upstream_get = self.peer.gets["c00kie1"]
        upstream_post = self.peer.posts["c00kie1"][0]
        self.assertEqual(upstream_get.request_line, f"GET {self.target} HTTP/1.0")
        self.assertEqual(upstream_post.request_line, f"POST {self.target} HTTP/1.0")
        self.assertEqual(upstream_get.headers(), [
            ("x-sessioncookie", "c00kie1"), ("accept", "application/x-rtsp-tunnelled"),
            ("pragma", "no-cache"), ("cache-control", "no-cache"), ("x-forwarded-for", "127.0.0.1")])
        self.assertEqual(upstream_post.headers(), [
            ("x-sessioncookie", "c00kie1"), ("content-type", "application/x-rtsp-tunnelled"),
            ("pragma", "no-cache"), ("cache-control", "no-cache"), ("content-length", "32767")])

    def test_bytes_cross_exactly_both_ways(self):
        get = self.get("exact")
        self.assertEqual(get.answer_head()[0], 200)
        post = self.post("exact", length=10**9)
        self.assertTrue(self.peer.wait_for(lambda: "exact" in self.peer.posts, WAIT_SECONDS))
        # Every byte value, interleaved-frame shaped, far more than the relay buffers.
        stream = os.urandom(3 * 1024 * 1024 + 17)
        for at in range(0, len(stream), 100_003):
            self.peer.send("exact", stream[at:at + 100_003])
        self.assertEqual(get.read_exactly(len(stream)), stream)
        # A body far past the SOAP limit, sent in odd pieces.
        body = base64.b64encode(os.urandom(600_000))
        for at in range(0, len(body), 7_777):
            post.send(body[at:at + 7_777])
        upstream = self.peer.posts["exact"][0]
        self.assertTrue(self.peer.wait_for(lambda: len(upstream.body) >= len(body), WAIT_SECONDS))
        self.assertEqual(bytes(upstream.body), body)

    def test_tunnels_are_paired_by_cookie_and_kept_apart(self):
        first_get, first_post = self.open_tunnel("first")
        second_get, second_post = self.open_tunnel("second")
        second_post.ask("OPTIONS", 7)
        first_post.ask("OPTIONS", 3)
        self.assertIn("CSeq: 3\r\n", first_get.rtsp_answer())
        self.assertIn("CSeq: 7\r\n", second_get.rtsp_answer())

    def test_a_new_post_leg_continues_the_tunnel(self):
        # QuickTime's way: one request per POST leg, each leg closed once its
        # body is sent. A leg past its body gives way to a new one even
        # before the relay has seen it close.
        cases = [("closed after its body", "1.1", "close"),
                 ("kept open after its body", "1.1", "keep"),
                 ("HTTP/1.0, answered at its body's end", "1.0", "answer")]
        for name, version, then in cases:
            with self.subTest(name):
                cookie = "again-" + then
                get = self.get(cookie)
                self.assertEqual(get.answer_head()[0], 200)
                request = base64.b64encode(b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n")
                used_up = self.post(cookie, length=len(request), version=version)
                used_up.send(request)
                self.assertIn("CSeq: 1\r\n", get.rtsp_answer())
                if then == "close":
                    used_up.connection.close()
                elif then == "answer":
                    # Its body whole, the leg is answered and closed; the tunnel stays.
                    self.assertEqual(used_up.answer_head()[0], 200)
                    self.assertTrue(used_up.ends())
                self.post(cookie).ask("OPTIONS", 2)
                self.assertIn("CSeq: 2\r\n", get.rtsp_answer())
                # The used-up leg is closed on both sides.
                self.assertTrue(self.peer.wait_for(lambda: self.peer.posts[cookie][0].ended.is_set(),
                                                   WAIT_SECONDS))
                if then == "keep":
                    self.assertEqual(used_up.answer_head()[0], 101)
                    self.assertTrue(used_up.ends())

    def test_the_rtsp_server_ending_ends_both_legs(self):
        get, post = self.open_tunnel("ending")
        self.peer.send("ending", b"RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n")
        self.peer.end("ending")
        self.assertEqual(get.rtsp_answer(), "RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n")
        self.assertTrue(get.ends())
        self.assertTrue(post.ends())
        self.assertTrue(self.peer.wait_for(lambda: self.peer.posts["ending"][0].ended.is_set(),
                                           WAIT_SECONDS))

    def test_a_post_leg_left_without_its_get_leg_is_ended(self):
        get, post = self.open_tunnel("halved")
        get.connection.close()
        self.assertTrue(post.ends())
        self.assertTrue(self.peer.wait_for(
            lambda: self.peer.gets["halved"].ended.is_set()
            and self.peer.posts["halved"][0].ended.is_set(), WAIT_SECONDS))

    def test_the_client_leaving_closes_the_rtsp_server_side(self):
        get, post = self.open_tunnel("leaving")
        get.connection.close()
        post.connection.close()
        self.assertTrue(self.peer.wait_for(
            lambda: self.peer.gets["leaving"].ended.is_set()
            and self.peer.posts["leaving"][0].ended.is_set(), WAIT_SECONDS))
        self.assertSoapServed()


class Refusals(TunnelTestCase):

    def exchange(self, data):
        connection = self.connect()
        connection.sendall(data)
        leg = TunnelLeg.__new__(TunnelLeg)
        leg.connection, leg.pending = connection, b""
        return leg.answer_head()

    def test_requests_that_are_no_tunnel_leg_are_refused(self):
        accept = b"Accept: application/x-rtsp-tunnelled\r\n"
        tunnelled = b"Content-Type: application/x-rtsp-tunnelled\r\n"
        cookie = b"x-sessioncookie: abc\r\n"
        play = self.target.encode()
        cases = [
            ("plain GET", b"GET " + play + b" HTTP/1.1\r\nHost: d\r\n" + cookie + b"\r\n", 406),
            ("GET of another type", b"GET " + play + b" HTTP/1.1\r\nHost: d\r\nAccept: text/html\r\n" + cookie
             + b"\r\n", 406),
            ("POST of another type", b"POST " + play + b" HTTP/1.1\r\nHost: d\r\nContent-Type: text/plain\r\n"
             + cookie + b"Content-Length: 0\r\n\r\n", 415),
            ("PUT", b"PUT " + play + b" HTTP/1.1\r\nHost: d\r\n" + tunnelled + cookie
             + b"Content-Length: 0\r\n\r\n", 405),
            ("no cookie", b"GET " + play + b" HTTP/1.1\r\nHost: d\r\n" + accept + b"\r\n", 400),
            ("blank in cookie", b"GET " + play + b" HTTP/1.1\r\nHost: d\r\n" + accept
             + b"x-sessioncookie: a b\r\n\r\n", 400),
            ("cookie past 128 bytes", b"GET " + play + b" HTTP/1.1\r\nHost: d\r\n" + accept
             + b"x-sessioncookie: " + b"c" * 129 + b"\r\n\r\n", 400),
            ("byte outside ASCII in target", b"GET /onvif-media/\xff HTTP/1.1\r\nHost: d\r\n" + accept + cookie
             + b"\r\n", 400),
            ("control byte in target", b"GET /onvif-media/a\x7fb HTTP/1.1\r\nHost: d\r\n" + accept + cookie
             + b"\r\n", 400),
            ("GET with a body", b"GET " + play + b" HTTP/1.1\r\nHost: d\r\n" + accept + cookie
             + b"Content-Length: 4\r\n\r\nabcd", 400),
            ("two lengths", b"POST " + play + b" HTTP/1.1\r\nHost: d\r\n" + tunnelled + cookie
             + b"Content-Length: 4\r\nContent-Length: 5\r\n\r\nabcd", 400),
            ("POST in a coding other than chunked", b"POST " + play + b" HTTP/1.1\r\nHost: d\r\n" + tunnelled
             + cookie + b"Transfer-Encoding: gzip\r\n\r\nabcd", 501),
            ("POST without its GET", b"POST " + play + b" HTTP/1.1\r\nHost: d\r\n" + tunnelled
             + b"x-sessioncookie: nobody\r\nContent-Length: 10\r\n\r\n", 404),
        ]
        for name, request, status in cases:
            with self.subTest(name):
                self.assertEqual(self.exchange(request)[0], status)
        self.assertEqual(self.peer.connections, 0, "a refused leg reached the RTSP server")
        self.assertSoapServed()

    def test_a_cookie_in_use_is_refused(self):
        get, post = self.open_tunnel("taken")
        self.assertEqual(self.get("taken").answer_head()[0], 409)
        self.assertEqual(self.post("taken").answer_head()[0], 409)
        post.ask("OPTIONS", 1)
        self.assertIn("CSeq: 1\r\n", get.rtsp_answer())

    def test_the_rtsp_servers_refusal_is_passed_on(self):
        self.peer.answer_get = b"HTTP/1.0 403 Forbidden\r\n\r\n"
        self.assertEqual(self.get("refused").answer_head()[0], 403)
        self.peer.answer_get = b"SIP/2.0 200 OK\r\n\r\n"
        self.assertEqual(self.get("garbled").answer_head()[0], 502)

    def test_no_rtsp_server_is_a_bad_gateway(self):
        self.peer.close()
        self.assertEqual(self.get("alone").answer_head()[0], 502)
        self.assertIn(f"no answer from the RTSP server at 127.0.0.1:{self.peer.port}",
                      self.daemon.stderr_text())
        self.assertSoapServed()


class Bounds(TunnelTestCase):

    def daemon_arguments(self):
        return ("--max-tunnels", "2", "--tunnel-pairing-timeout", "1", "--request-timeout", "1",
                "--idle-timeout", "1", "--first-byte-timeout", "1", "--head-timeout", "1")

    def test_at_most_the_limit_of_tunnels_is_open(self):
        first_get, _ = self.open_tunnel("one")
        self.open_tunnel("two")
        self.assertEqual(self.get("three").answer_head()[0], 503)
        self.assertSoapServed()
        first_get.connection.close()
        self.assertTrue(self.peer.wait_for(lambda: self.peer.gets["one"].ended.is_set(), WAIT_SECONDS))
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            status = self.get("four").answer_head()[0]
            if status != 503 or time.monotonic() > deadline:
                break
        self.assertEqual(status, 200)

    def test_half_open_tunnels_are_ended(self):
        lonely = self.get("lonely")
        self.assertEqual(lonely.answer_head()[0], 200)
        self.assertTrue(lonely.ends())
        self.assertTrue(self.peer.wait_for(lambda: self.peer.gets["lonely"].ended.is_set(), WAIT_SECONDS))
        # No answer from the RTSP server at all.
        self.peer.answer_get = None
        self.assertEqual(self.get("unanswered").answer_head()[0], 504)

    def test_a_client_that_never_reads_is_cut_off(self):
        self.open_tunnel("deaf")
        upstream = self.peer.gets["deaf"].connection
        upstream.settimeout(WAIT_SECONDS)
        chunk, most = bytes(1 << 20), 256
        sent = 0
        try:
            while sent < most:
                upstream.sendall(chunk)
                sent += 1
        except OSError:
            pass
        # The relay stops reading while the client does not; the idle
        # timeout then ends the stream and the tunnel.
        self.assertTrue(self.peer.wait_for(lambda: self.peer.gets["deaf"].ended.is_set(), WAIT_SECONDS))
        self.assertLess(sent, most)
        self.assertSoapServed()

    def test_deadlines_and_idle_timeout_do_not_cut_a_tunnel(self):
        get, post = self.open_tunnel("patient")
        time.sleep(3)
        post.ask("OPTIONS", 1)
        self.assertIn("CSeq: 1\r\n", get.rtsp_answer())
        self.assertSoapServed()


class RoomForNewcomers(TunnelTestCase):
    """A full listener makes room by closing a connection still waiting for
    its request, never a tunnel leg, which holds its slot all the same."""

    def daemon_arguments(self):
        return ("--max-connections", "3")

    def test_a_tunnel_is_never_closed_to_make_room(self):
        get, post = self.open_tunnel("kept")
        waiting = self.connect()
        # Answered once, it is in its thread, waiting for its next request.
        waiting.sendall(soap_post())
        self.assertEqual(Reader(waiting).next().status, 200)
        # The newcomer takes the waiting connection's slot, not a leg's. The
        # answer may reach us before the server counts it sent: until then
        # nothing may give way and a newcomer is refused.
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            try:
                self.assertSoapServed()
                break
            except client.ClientError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        while not received_end(waiting) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(received_end(waiting))
        post.ask("OPTIONS", 1)
        self.assertIn("CSeq: 1\r\n", get.rtsp_answer())


class OverTls(TunnelTestCase):

    def create_daemon(self, root):
        certificate, key = make_certificate(root.scratch)
        return TlsDaemon(root, certificate, key)

    def test_a_tunnel_is_relayed_over_https(self):
        get, post = self.open_tunnel("secure")
        post.ask("OPTIONS", 1)
        self.assertIn("CSeq: 1\r\n", get.rtsp_answer())
        post.connection.close()
        get.connection.close()
        self.assertTrue(self.peer.wait_for(lambda: self.peer.gets["secure"].ended.is_set(), WAIT_SECONDS))


class Stopping(TunnelTestCase):

    def test_stop_with_open_tunnels_exits_0_promptly(self):
        get, post = self.open_tunnel("open")
        self.peer.answer_get = None
        waiting = self.get("waiting")
        self.assertTrue(self.peer.wait_for(lambda: "waiting" in self.peer.gets, WAIT_SECONDS))
        started = time.monotonic()
        self.assertEqual(self.daemon.stop(), 0)
        # Stopping waits a few seconds for answers owed; a tunnel is owed none.
        self.assertLess(time.monotonic() - started, 5)
        self.assertTrue(get.ends())
        self.assertTrue(post.ends())
        # Still unanswered by the RTSP server: refused, or closed if stopping came first.
        try:
            self.assertEqual(waiting.answer_head()[0], 503)
        except EOFError:
            pass


class ClientBinding(TunnelTestCase):
    """A tunnel is its client's: POST legs from any other address are
    refused, also once the client's own has closed; GET legs never joined
    by a POST leg hold only a few places per address, and give way to
    newcomers when every place is taken."""

    def daemon_arguments(self):
        return ("--max-tunnels", "6")

    def test_a_post_leg_from_another_address_is_refused(self):
        get, post = self.open_tunnel("victim", source="127.0.0.2")
        post.ask("OPTIONS", 1)
        self.assertIn("CSeq: 1\r\n", get.rtsp_answer())
        for moment in ("while the client's POST leg is open", "after it has closed"):
            with self.subTest(moment):
                thief = self.post("victim", source="127.0.0.3")
                self.assertEqual(thief.answer_head()[0], 403)
                self.assertTrue(thief.ends())
            post.connection.close()
        self.assertTrue(self.peer.wait_for(lambda: self.peer.posts["victim"][0].ended.is_set(), WAIT_SECONDS))
        self.assertEqual(len(self.peer.posts["victim"]), 1)
        # The client's own next POST leg carries on, answered on its GET leg.
        again = self.post("victim", source="127.0.0.2")
        self.assertTrue(self.peer.wait_for(lambda: len(self.peer.posts["victim"]) == 2, WAIT_SECONDS))
        again.ask("OPTIONS", 2)
        self.assertIn("CSeq: 2\r\n", get.rtsp_answer())

    def test_unpaired_get_legs_give_way_to_newcomers(self):
        waiting = []
        for number in range(4):
            leg = self.get(f"idle{number}", source="127.0.0.2")
            self.assertEqual(leg.answer_head()[0], 200)
            waiting.append(leg)
        # One address holds no more of them.
        self.assertEqual(self.get("idle4", source="127.0.0.2").answer_head()[0], 503)
        self.open_tunnel("paired", source="127.0.0.3")
        self.assertEqual(self.get("idle5", source="127.0.0.4").answer_head()[0], 200)
        # Every place taken: the GET leg waiting longest for its POST leg
        # makes way, a paired tunnel never does.
        started = time.monotonic()
        newcomer = self.get("newcomer", source="127.0.0.5")
        self.assertEqual(newcomer.answer_head()[0], 200)
        self.assertLess(time.monotonic() - started, NEWCOMER_SECONDS)
        self.assertTrue(waiting[0].ends())
        self.assertTrue(self.peer.wait_for(lambda: self.peer.gets["idle0"].ended.is_set(), WAIT_SECONDS))
        self.assertFalse(self.peer.gets["paired"].ended.is_set())
        self.post("newcomer", source="127.0.0.5")
        self.assertTrue(self.peer.wait_for(lambda: "newcomer" in self.peer.posts, WAIT_SECONDS))


class EarlyPostLegCase(TunnelTestCase):

    PAIRING_SECONDS = 2

    def daemon_arguments(self):
        return ("--max-tunnels", "6", "--tunnel-pairing-timeout", str(self.PAIRING_SECONDS))

    def legs_in_order(self, cookie, order, post_source=None, get_source=None):
        """The GET and POST legs of cookie, the POST leg sent in order; the GET leg's answer unread."""
        if order == "post first":
            post = self.post(cookie, source=post_source)
            time.sleep(LEG_SETTLE_SECONDS)
            return self.get(cookie, source=get_source), post
        if order == "both at once":
            post = self.post(cookie, source=post_source)
            return self.get(cookie, source=get_source), post
        # The RTSP server holds its answer until the POST leg is in.
        self.peer.answer_get = None
        self.addCleanup(setattr, self.peer, "answer_get", GET_ANSWER)
        get = self.get(cookie, source=get_source)
        self.assertTrue(self.peer.wait_for(lambda: cookie in self.peer.gets, WAIT_SECONDS))
        post = self.post(cookie, source=post_source)
        time.sleep(LEG_SETTLE_SECONDS)
        self.assertNotIn(cookie, self.peer.posts)
        self.peer.send(cookie, GET_ANSWER)
        self.peer.answer_get = GET_ANSWER
        return get, post


class EarlyPostLegs(EarlyPostLegCase):
    """A POST leg that comes before its GET leg has been answered waits for
    that answer and pairs; it is refused as late POST legs are, and at the
    pairing timeout as one whose cookie names no tunnel."""

    def test_a_post_leg_before_the_get_legs_answer_pairs(self):
        for number, order in enumerate(("post first", "get unanswered", "both at once")):
            with self.subTest(order):
                cookie = f"early{number}"
                get, post = self.legs_in_order(cookie, order)
                self.assertEqual(get.answer_head()[0], 200)
                post.ask("OPTIONS", number)
                self.assertIn(f"CSeq: {number}\r\n", get.rtsp_answer())
                self.assertEqual(len(self.peer.posts[cookie]), 1)
                # Past its waiting, the leg is a leg like any other: no pairing deadline ends it.
                time.sleep(self.PAIRING_SECONDS + 1)
                post.ask("OPTIONS", number + 10)
                self.assertIn(f"CSeq: {number + 10}\r\n", get.rtsp_answer())

    def test_an_early_post_leg_from_another_address_is_refused(self):
        for number, order in enumerate(("post first", "get unanswered", "both at once")):
            with self.subTest(order):
                cookie = f"stolen{number}"
                get, thief = self.legs_in_order(cookie, order, post_source="127.0.0.3", get_source="127.0.0.2")
                self.assertEqual(get.answer_head()[0], 200)
                self.assertEqual(thief.answer_head()[0], 403)
                self.assertTrue(thief.ends())
                # The client's own POST leg is the tunnel's.
                own = self.post(cookie, source="127.0.0.2")
                own.ask("OPTIONS", 1)
                self.assertIn("CSeq: 1\r\n", get.rtsp_answer())
                self.assertEqual(len(self.peer.posts[cookie]), 1)

    def test_a_post_leg_whose_get_leg_never_pairs_is_not_found(self):
        cases = [("no GET leg comes", False), ("the RTSP server never answers the GET leg", True)]
        for number, (name, unanswered) in enumerate(cases):
            with self.subTest(name):
                cookie = f"alone{number}"
                get = None
                if unanswered:
                    self.peer.answer_get = None
                    self.addCleanup(setattr, self.peer, "answer_get", GET_ANSWER)
                    get = self.get(cookie)
                    self.assertTrue(self.peer.wait_for(lambda: cookie in self.peer.gets, WAIT_SECONDS))
                post = self.post(cookie)
                self.assertEqual(post.answer_head()[0], 404)
                self.assertTrue(post.ends())
                if get:
                    self.assertEqual(get.answer_head()[0], 504)
                self.assertNotIn(cookie, self.peer.posts)
        self.assertSoapServed()


class WaitingPostLegBounds(EarlyPostLegCase):
    """POST legs waiting for their GET leg are few per address and no more
    than --max-tunnels in all; a place is free again once its leg has paired."""

    # No waiting leg ends while the test runs.
    PAIRING_SECONDS = 60

    def waiting_after_one_refusal(self, legs):
        """Of legs (cookie: leg), sent at once, the one the relay takes in last
        is answered 503 at once, not at the pairing timeout; the others wait."""
        ready, _, _ = select.select([leg.connection for leg in legs.values()], [], [], WAIT_SECONDS)
        self.assertEqual(len(ready), 1)
        refused = next(cookie for cookie, leg in legs.items() if leg.connection is ready[0])
        self.assertEqual(legs.pop(refused).answer_head()[0], 503)
        return legs

    def test_waiting_post_legs_are_bounded(self):
        # One address holds no more than 4 of them.
        waiting = self.waiting_after_one_refusal(
            {f"wait{number}": self.post(f"wait{number}", source="127.0.0.2") for number in range(5)})
        # No more than --max-tunnels in all.
        waiting.update(self.waiting_after_one_refusal(
            {f"other{number}": self.post(f"other{number}", source=f"127.0.0.{3 + number}") for number in range(3)}))
        self.assertSoapServed()
        # A waiting leg pairs once its GET leg is answered, and makes room.
        cookie = next(name for name in waiting if name.startswith("wait"))
        get = self.get(cookie, source="127.0.0.2")
        self.assertEqual(get.answer_head()[0], 200)
        waiting[cookie].ask("OPTIONS", 1)
        self.assertIn("CSeq: 1\r\n", get.rtsp_answer())
        get, post = self.legs_in_order("again", "post first", post_source="127.0.0.2", get_source="127.0.0.2")
        self.assertEqual(get.answer_head()[0], 200)
        post.ask("OPTIONS", 2)
        self.assertIn("CSeq: 2\r\n", get.rtsp_answer())


if __name__ == "__main__":
    unittest.main()
