"""An RTSP session is its owner's: a request naming it with anyone else's
credentials, or none, is answered 454 as if it did not exist, the owner's
stream goes on meanwhile and after the other client has gone, and the log
never shows a session ID whole. Direct and through wsd's tunnel relay."""

import base64
import re
import time
import unittest
import urllib.parse

from replay_stream import ReplayTestCase
from rtsp_client import RtspConnection, TunnelledRtspConnection, connect, setup_tcp

QUERY = "onvifreplayid=Recording-1&onvifreplayext=1&streamtype=unicast&session_timeout=60"
WRONG = "not-the-password"
# Packets read to tell that the owner's stream flows: a fraction of a second.
PACKETS = 20
# Time for rtspd to see a POST leg's close before the next one comes.
POST_CLOSE_SECONDS = 0.5


class SessionOwners(ReplayTestCase):

    def direct(self, source, user=None, password=None):
        connection = RtspConnection("127.0.0.1", self.rtspd.port, user, password, source=source)
        self.addCleanup(connection.close)
        return connection

    def tunnelled(self, source, cookie, user=None, password=None):
        wsd = urllib.parse.urlsplit(self.daemon.base_url)
        target = f"/onvif-media/record/play.zel?{QUERY}&tunnel=RTSP"
        connection = TunnelledRtspConnection(wsd.hostname, wsd.port, target, cookie, user, password,
                                             source=source)
        self.addCleanup(connection.close)
        self.assertEqual(connection.http_status, 200)
        return connection

    def uri(self):
        return self.rtspd.uri(QUERY)

    def play(self, connection):
        """The viewer's session set up over TCP and playing; its ID."""
        self.assertEqual(setup_tcp(connection, self.uri()).status, 200)
        self.assertEqual(connection.request("PLAY", self.uri()).status, 200)
        self.assertStreams(connection)
        return connection.session

    def assertStreams(self, connection):
        for _ in range(PACKETS):
            self.assertTrue(connection.read_packet())

    def intruders(self):
        """(who, credentials) of each kind of request that is not the owner's."""
        return [("anonymous", ()),
                ("another user", ("operator", self.root.passwords["operator"])),
                ("a wrong password", ("viewer", WRONG))]

    def attempts(self):
        stream = self.uri() + "/stream=0"
        return [("PAUSE", self.uri(), {}),
                ("PLAY", self.uri(), {"Range": "npt=1-"}),
                ("GET_PARAMETER", self.uri(), {}),
                ("SET_PARAMETER", self.uri(), {"Content-Type": "text/parameters"}),
                ("SETUP", stream, {"Transport": "RTP/AVP/TCP;unicast;interleaved=2-3"}),
                ("TEARDOWN", self.uri(), {})]

    def assertOwnersOnly(self, owner, connect):
        session = self.play(owner)
        for number, (who, credentials) in enumerate(self.intruders()):
            for attempt, (method, uri, headers) in enumerate(self.attempts()):
                with self.subTest(who=who, method=method):
                    # Each from an address of its own: wrong passwords stay
                    # within their address's free failures.
                    intruder = connect(f"127.0.{number + 1}.{attempt + 1}", *credentials)
                    # The challenge that credentials answer.
                    intruder.request("DESCRIBE", self.uri())
                    intruder.session = session
                    answer = intruder.request(method, uri, headers)
                    self.assertEqual(answer.status, 454, answer)
                    self.assertIsNone(answer.header("Session"))
                intruder.close()
                # Outside the subtest: a stream that stopped ends the test.
                self.assertStreams(owner)
        # The owner's own requests still act on it.
        self.assertEqual(owner.request("PAUSE", self.uri()).status, 200)
        self.assertEqual(owner.request("PLAY", self.uri()).status, 200)
        self.assertStreams(owner)
        self.assertEqual(owner.request("TEARDOWN", self.uri()).status, 200)
        self.assertSessionIdsShortened(session)

    def assertSessionIdsShortened(self, session):
        self.wait_for_log(r"refused: not its owner's credentials")
        log = self.rtspd.stderr_text()
        self.assertIn(session[:4], log)
        self.assertNotIn(session, log)

    def test_only_the_owner_acts_on_a_direct_session(self):
        self.assertOwnersOnly(self.direct("127.0.0.2", "viewer", self.root.passwords["viewer"]),
                              self.direct)

    def test_only_the_owner_acts_on_a_tunnelled_session(self):
        cookies = iter(f"intruder{n}" for n in range(100))
        self.assertOwnersOnly(self.tunnelled("127.0.0.2", "owner", "viewer", self.root.passwords["viewer"]),
                              lambda source, *credentials: self.tunnelled(source, next(cookies), *credentials))

    def test_the_owner_names_its_session_from_another_connection(self):
        password = self.root.passwords["viewer"]
        session = self.play(self.direct("127.0.0.2", "viewer", password))
        other = self.direct("127.0.0.3", "viewer", password)
        other.request("DESCRIBE", self.uri())
        other.session = session
        self.assertEqual(other.request("GET_PARAMETER", self.uri()).status, 200)

    def test_a_tunnel_is_the_first_user_to_log_in_on_it(self):
        for cookie, connect in (("bound1", lambda: self.tunnelled("127.0.0.2", "bound1", "viewer",
                                                                   self.root.passwords["viewer"])),
                                ("bound2", lambda: self.direct_tunnel("127.0.0.2", "bound2"))):
            with self.subTest(cookie):
                tunnel = connect()
                self.assertEqual(tunnel.request("DESCRIBE", self.uri()).status, 200)
                # Another user's right password, on the same tunnel.
                tunnel.user, tunnel.password = "operator", self.root.passwords["operator"]
                self.assertEqual(tunnel.request("DESCRIBE", self.uri()).status, 401)
                tunnel.user, tunnel.password = "viewer", self.root.passwords["viewer"]
                self.assertEqual(tunnel.request("DESCRIBE", self.uri()).status, 200)
        self.wait_for_log(r"RTSP login as operator refused: the tunnel is another user's")

    def direct_tunnel(self, source, cookie):
        connection = TunnelledRtspConnection("127.0.0.1", self.rtspd.port, f"/onvif-media/record/play.zel?{QUERY}",
                                             cookie, "viewer", self.root.passwords["viewer"], source=source)
        self.addCleanup(connection.close)
        self.assertEqual(connection.http_status, 200)
        return connection

    def test_a_session_id_never_given_out_is_not_found(self):
        connection = self.direct("127.0.0.2", "viewer", self.root.passwords["viewer"])
        connection.request("OPTIONS", self.uri())
        connection.session = "0123456789abcdef"
        self.assertEqual(connection.request("PLAY", self.uri()).status, 454)
        self.assertFalse(re.search(r"0123456789abcdef", self.rtspd.stderr_text()))


class DirectTunnels(ReplayTestCase):
    """A tunnel straight to rtspd's port is its client's: what comes on a POST
    leg from another address is not acted on, and the client's next POST leg
    carries on."""

    TARGET = f"/onvif-media/record/play.zel?{QUERY}"

    def post_leg(self, source, cookie):
        leg = connect("127.0.0.1", self.rtspd.port, source)
        self.addCleanup(leg.close)
        leg.sendall((f"POST {self.TARGET} HTTP/1.1\r\nHost: device\r\nx-sessioncookie: {cookie}\r\n"
                     "Content-Type: application/x-rtsp-tunnelled\r\nContent-Length: 32767\r\n\r\n").encode())
        return leg

    def test_a_post_leg_from_another_address_is_not_acted_on(self):
        owner = TunnelledRtspConnection("127.0.0.1", self.rtspd.port, self.TARGET, "direct1", "viewer",
                                        self.root.passwords["viewer"], source="127.0.0.2")
        self.addCleanup(owner.close)
        self.assertEqual(owner.http_status, 200)
        uri = self.rtspd.uri(QUERY)
        self.assertEqual(setup_tcp(owner, uri).status, 200)
        self.assertEqual(owner.request("PLAY", uri).status, 200)
        owner.read_packet()
        # The client's POST leg closes, as HTTP/1.0 players' do after each body.
        owner.post.close()
        time.sleep(POST_CLOSE_SECONDS)
        thief = self.post_leg("127.0.0.3", "direct1")
        teardown = f"TEARDOWN {uri} RTSP/1.0\r\nCSeq: 99\r\nSession: {owner.session}\r\n\r\n"
        thief.sendall(base64.b64encode(teardown.encode()))
        self.wait_for_log(r"127\.0\.0\.3: tunnel POST leg refused, the tunnel is 127\.0\.0\.2's")
        time.sleep(POST_CLOSE_SECONDS)
        # The client's next POST leg is the tunnel's; its session still plays.
        owner.post = self.post_leg("127.0.0.2", "direct1")
        answer = owner.request("GET_PARAMETER", uri)
        self.assertEqual((answer.status, answer.header("CSeq")), (200, str(owner.cseq)))
        for _ in range(PACKETS):
            self.assertTrue(owner.read_packet())


    def test_the_legs_pair_in_any_order_direct_and_through_wsd(self):
        # The real RTSP server behind both: a POST leg sent before its GET
        # leg is answered, or before it is sent at all, is paired all the same.
        wsd = urllib.parse.urlsplit(self.daemon.base_url)
        paths = {"direct": ("127.0.0.1", self.rtspd.port, self.TARGET),
                 "through wsd": (wsd.hostname, wsd.port, f"{self.TARGET}&tunnel=RTSP")}
        uri = self.rtspd.uri(QUERY)
        for path, (host, port, target) in paths.items():
            for order in ("post first", "get unanswered", "get answered"):
                with self.subTest(path=path, order=order):
                    cookie = f"{path}-{order}".replace(" ", "-")
                    tunnel = TunnelledRtspConnection(host, port, target, cookie, "viewer",
                                                     self.root.passwords["viewer"], source="127.0.0.2",
                                                     order=order)
                    self.addCleanup(tunnel.close)
                    self.assertEqual(tunnel.http_status, 200)
                    self.assertEqual(setup_tcp(tunnel, uri).status, 200)
                    self.assertEqual(tunnel.request("PLAY", uri).status, 200)
                    self.assertTrue(tunnel.read_packet())


class SessionBounds(ReplayTestCase):
    """A session set up and never played ends once --idle-timeout has
    passed, even one that asked to be kept for ever; one user holds at most
    --max-sessions-per-user sessions."""

    SESSIONS_PER_USER = 5

    def rtspd_arguments(self):
        return ("--idle-timeout", "2", "--max-sessions-per-user", str(self.SESSIONS_PER_USER))

    def uri(self):
        return self.rtspd.uri(QUERY.replace("session_timeout=60", "session_timeout=0"))

    def viewer(self, user="viewer"):
        connection = RtspConnection("127.0.0.1", self.rtspd.port, user, self.root.passwords[user])
        self.addCleanup(connection.close)
        return connection

    def names(self, session, user="viewer"):
        """The status a fresh connection of user's gets naming session."""
        connection = self.viewer(user)
        connection.request("DESCRIBE", self.uri())
        connection.session = session
        return connection.request("GET_PARAMETER", self.uri()).status

    def test_only_sessions_never_played_end_at_the_idle_timeout(self):
        unplayed = self.viewer()
        self.assertEqual(setup_tcp(unplayed, self.uri()).status, 200)
        played = self.viewer()
        self.assertEqual(setup_tcp(played, self.uri()).status, 200)
        self.assertEqual(played.request("PLAY", self.uri()).status, 200)
        self.wait_for_log(r"1 session\(s\) ended, set up 2 s ago and never played")
        self.assertEqual(self.names(unplayed.session), 454)
        self.assertEqual(self.names(played.session), 200)
        self.assertTrue(played.read_packet())

    def test_one_user_holds_a_bounded_number_of_sessions(self):
        held = [self.viewer() for _ in range(self.SESSIONS_PER_USER)]
        for connection in held:
            self.assertEqual(setup_tcp(connection, self.uri()).status, 200)
        refused = self.viewer()
        self.assertEqual(setup_tcp(refused, self.uri()).status, 503)
        self.assertIsNone(refused.session)
        # Another user is not held back; a second stream of a session held
        # is no new session.
        self.assertEqual(setup_tcp(self.viewer("operator"), self.uri()).status, 200)
        self.assertEqual(held[0].request("SETUP", self.uri() + "/stream=0",
                                         {"Transport": "RTP/AVP/TCP;unicast;interleaved=0-1"}).status, 200)
        # An ended session makes room again.
        self.assertEqual(held[1].request("TEARDOWN", self.uri()).status, 200)
        self.assertEqual(setup_tcp(self.viewer(), self.uri()).status, 200)


if __name__ == "__main__":
    unittest.main()
