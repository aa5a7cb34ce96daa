"""Text in requests: UTF-8 end to end, forbidden characters and nesting depth.

Names, tokens and durations are the exact characters the client sent: no
character is narrowed to 8 bits, a character reference XML forbids (&#0;
among them) never cuts a text short, and a body that is not well-formed
UTF-8 XML, or nests deeper than allowed anywhere in the envelope, is refused
as a whole before anything acts on it.
"""

import unittest

from device import RECORDINGS_CONF, REPLAY_CONF, DeviceTestCase, client

WELL_FORMED = ["env:Sender", "ter:WellFormed"]
NO_RECORDING = ["env:Sender", "ter:InvalidArgVal", "ter:NoRecording"]
CONFIG_MODIFY = ["env:Sender", "ter:InvalidArgVal", "ter:ConfigModify"]
PLAY = "/onvif-media/record/play.zel"
ORIGINAL = b"[ReplayConfiguration]\nSessionTimeout=PT60S\n"
GET = client.get_replay_configuration_body()
CAPABILITIES = client.get_service_capabilities_body()

# Stands for raw bytes put into a message after it is built, so that they
# reach the daemon unescaped (and possibly not UTF-8 at all).
MARK = "ZOZ-MARK"

# Users whose names are not ASCII, with the level each has.
NON_ASCII_USERS = {"jürgen": "User", "操作员🎥": "Operator"}

# References to no XML character: refused wherever a reference is read
# (element text, attribute values).
FORBIDDEN_REFERENCES = [b"&#0;", b"&#x0;", b"&#x1F;", b"&#xFFFE;", b"&#65535;",
                        b"&#xD800;", b"&#xDFFF;", b"&#x110000;"]
# Raw bytes that are no XML character or no UTF-8: refused anywhere, even
# inside a comment or CDATA, where references are plain text.
FORBIDDEN_RAW = [
    b"\x00", b"\x01", b"\x1f",
    b"\xef\xbf\xbe",      # U+FFFE, well-formed UTF-8 but no XML character
    b"\xc3",              # lead byte without its continuation
    b"\x80",              # continuation byte without a lead
    b"\xc0\xaf",          # "/" as an overlong two-byte sequence
    b"\xe0\x80\xaf",      # "/" as an overlong three-byte sequence
    b"\xed\xa0\x80",      # a surrogate half, U+D800
    b"\xf4\x90\x80\x80",  # U+110000, beyond Unicode
    b"\xf5\x80\x80\x80",  # a lead byte no UTF-8 uses
    b"\xff",
]


# Anonymous capability requests with MARK in one place, and whether a
# character reference there is read as a character.
PLACES = {
    "attribute value": (client.envelope(f'<trp:GetServiceCapabilities xmlns:trp="{client.TRP}" z="{MARK}"/>'),
                        True),
    "header element text": (client.envelope(CAPABILITIES, f'<z:Note xmlns:z="urn:zoz-test">{MARK}</z:Note>'),
                            True),
    "comment in the body": (client.envelope(f"<!-- {MARK} -->" + CAPABILITIES), False),
    "CDATA in a header": (client.envelope(CAPABILITIES,
                                          f'<z:Note xmlns:z="urn:zoz-test"><![CDATA[{MARK}]]></z:Note>'),
                          False),
}


def signed(root, user, body, header_extra=""):
    """An envelope around body with user's UsernameToken, then header_extra."""
    return client.envelope(body, client.username_token(root.credentials(user)) + header_extra)


def with_raw(message, raw):
    """message with MARK replaced by the raw bytes."""
    assert MARK.encode() in message
    return message.replace(MARK.encode(), raw)


def nested(depth):
    return "<a>" * depth + "</a>" * depth


class TextTestCase(DeviceTestCase):

    def prepare_root(self, root):
        root.write(REPLAY_CONF, ORIGINAL)

    def assertWellFormedFault(self, answer):
        self.assertFault(answer, 400, WELL_FORMED)

    def assertStillServing(self):
        self.assertAnswered(self.daemon.call(CAPABILITIES))


class NonAsciiText(TextTestCase):
    """Characters beyond ASCII are compared and stored as the UTF-8 sent."""

    def prepare_root(self, root):
        super().prepare_root(root)
        for name, level in NON_ASCII_USERS.items():
            root.add_user(name, level)
        with open(root.host_path(RECORDINGS_CONF), "ab") as stream:
            stream.write("\n[Kamera-Ü]\nSource=Camera-3\n".encode())

    def test_non_ascii_users_log_in_with_their_level(self):
        for name, level in NON_ASCII_USERS.items():
            with self.subTest(user=name):
                self.assertAnswered(self.daemon.call(GET, name))
                answer = self.daemon.call(client.set_replay_configuration_body("PT60S"), name)
                if level == "User":
                    self.assertNotAuthorized(answer)
                else:
                    self.assertAnswered(answer)

    def test_names_that_narrow_to_a_user_are_not_that_user(self):
        # Each first character keeps the low byte of the real user's first
        # letter: cut to 8 bits, the name would be that user's.
        cases = {"šdmin": "admin", "Ŷiewer": "viewer", "\U0001F16Fperator": "operator",
                 "jurgen": "jürgen", "ju\u0308rgen": "jürgen"}
        for name, user in cases.items():
            with self.subTest(name=name):
                credentials = client.Credentials(name, self.root.passwords[user])
                self.assertNotAuthorized(client.call(self.daemon.url, GET, credentials))

    def test_non_ascii_recording_token_is_found_and_put_into_the_uri_as_sent(self):
        # The token goes into the query unescaped, as every token does.
        answer = self.daemon.call(client.get_replay_uri_body("Kamera-Ü"), "viewer")
        self.assertAnswered(answer)
        self.assertEqual(client.uri_of(answer),
                         f"rtsp://127.0.0.1{PLAY}?onvifreplayid=Kamera-Ü&onvifreplayext=1"
                         "&streamtype=unicast&session_timeout=60")

    def test_tokens_that_only_resemble_a_recording_name_none(self):
        # Œ (U+0152) and 🅒 (U+1F152) narrow to "R"; the decomposed Ü is
        # another byte sequence than the group's.
        for token in ("Œecording-1", "🅒ecording-1", "Kamera-U\u0308", "Kamera-ü", "Kamera-"):
            with self.subTest(token=token):
                answer = self.daemon.call(client.get_replay_uri_body(token), "viewer")
                self.assertFault(answer, 400, NO_RECORDING)

    def test_session_timeout_is_stored_byte_for_byte(self):
        # Character references are decoded; what is stored is the text they
        # stand for, nothing added or cut.
        message = with_raw(signed(self.root, "operator", client.set_replay_configuration_body(MARK)),
                           b"P&#x54;6&#53;S")
        self.assertAnswered(self.daemon.post(message))
        self.assertEqual(self.root.read(REPLAY_CONF), b"[ReplayConfiguration]\nSessionTimeout=PT65S\n")
        self.assertEqual(client.session_timeout_of(self.daemon.call(GET, "viewer")), "PT65S")

    def test_non_ascii_durations_are_refused_not_narrowed(self):
        # ĵ (U+0135) narrows to "5", Ő (U+0150) to "P"; a non-ASCII digit is no digit.
        for text in ("PT6ĵS", "ŐT65S", "PT6\u0665S"):
            with self.subTest(text=text):
                answer = self.daemon.call(client.set_replay_configuration_body(text), "operator")
                self.assertFault(answer, 400, CONFIG_MODIFY, "Parsing the provided duration failed")
                self.assertEqual(self.root.read(REPLAY_CONF), ORIGINAL)


class ForbiddenCharacters(TextTestCase):
    """A body with a character XML forbids, or not UTF-8, is refused whole."""

    def test_in_a_session_timeout_nothing_is_stored(self):
        for raw in FORBIDDEN_REFERENCES + FORBIDDEN_RAW:
            for text in (b"PT65S" + raw + b"junk", b"PT65S" + raw):
                with self.subTest(text=text):
                    body = client.set_replay_configuration_body(MARK)
                    answer = self.daemon.post(with_raw(signed(self.root, "operator", body), text))
                    self.assertWellFormedFault(answer)
                    self.assertEqual(self.root.read(REPLAY_CONF), ORIGINAL)
        self.assertStillServing()

    def test_in_a_user_name_the_request_never_acts_as_that_user(self):
        # The digest is the viewer's own: only the name's tail differs, so
        # a name cut at the forbidden character would log in as viewer.
        for raw in FORBIDDEN_REFERENCES + FORBIDDEN_RAW:
            for tail in (raw + b"x", raw):
                with self.subTest(tail=tail):
                    message = signed(self.root, "viewer", GET).replace(
                        b"<wsse:Username>viewer</wsse:Username>",
                        b"<wsse:Username>viewer" + tail + b"</wsse:Username>")
                    self.assertWellFormedFault(self.daemon.post(message))
        self.assertAnswered(self.daemon.call(GET, "viewer"))

    def test_anywhere_in_the_envelope(self):
        # References are text in attribute values and element content, but
        # only characters in comments and CDATA; raw bytes count everywhere.
        for place, (message, references_are_text) in PLACES.items():
            with self.subTest(place=place, raw=b"x"):
                self.assertAnswered(self.daemon.post(with_raw(message, b"x")))
            for raw in FORBIDDEN_REFERENCES + FORBIDDEN_RAW:
                with self.subTest(place=place, raw=raw):
                    answer = self.daemon.post(with_raw(message, raw))
                    if raw in FORBIDDEN_REFERENCES and not references_are_text:
                        self.assertAnswered(answer)
                    else:
                        self.assertWellFormedFault(answer)
        self.assertStillServing()

    def test_cdata_is_taken_literally(self):
        # "viewer&#0;x" in CDATA is eleven characters, not the viewer.
        message = signed(self.root, "viewer", GET).replace(
            b"<wsse:Username>viewer</wsse:Username>",
            b"<wsse:Username><![CDATA[viewer&#0;x]]></wsse:Username>")
        self.assertNotAuthorized(self.daemon.post(message))
        # A duration in CDATA followed by a comment is the duration alone.
        message = with_raw(signed(self.root, "operator", client.set_replay_configuration_body(MARK)),
                           b"<![CDATA[PT65S]]><!--&#0;-->")
        self.assertAnswered(self.daemon.post(message))
        self.assertEqual(self.root.read(REPLAY_CONF), b"[ReplayConfiguration]\nSessionTimeout=PT65S\n")


class NestingDepth(TextTestCase):
    """The default limit of 32 levels, counted over the whole envelope."""

    def test_a_deep_header_is_refused_before_anything_acts(self):
        # Short names keep 5400 levels well under the body size limit.
        message = signed(self.root, "operator", client.set_replay_configuration_body("PT90S"),
                         nested(5400))
        self.assertLess(len(message), 65536)
        self.assertWellFormedFault(self.daemon.post(message))
        self.assertEqual(self.root.read(REPLAY_CONF), ORIGINAL)
        self.assertStillServing()

    def test_exactly_the_limit_is_served_one_more_is_refused(self):
        # Envelope and Header are the first two levels.
        answer = self.daemon.post(client.envelope(CAPABILITIES, nested(30)))
        self.assertAnswered(answer)
        client.capabilities_of(answer)
        self.assertWellFormedFault(self.daemon.post(client.envelope(CAPABILITIES, nested(31))))


class SmallDepthLimit(TextTestCase):
    """With --max-xml-depth 7, the depth of real requests decides."""

    def daemon_arguments(self):
        return ("--max-xml-depth", "7")

    def test_header_and_body_both_count(self):
        def uri(tunnels):
            return signed(self.root, "viewer", client.get_replay_uri_body("Recording-1", tunnels=tunnels))
        cases = {
            "header at the limit": (client.envelope(CAPABILITIES, nested(5)), True),
            "header one deeper": (client.envelope(CAPABILITIES, nested(6)), False),
            # StreamSetup/Transport/Tunnel/Protocol: level 7 with one tunnel.
            "body at the limit": (uri(["HTTP"]), True),
            "body one deeper": (uri(["HTTP", "TCP"]), False),
        }
        for name, (message, served) in cases.items():
            with self.subTest(case=name):
                answer = self.daemon.post(message)
                if served:
                    self.assertAnswered(answer)
                    self.assertIsNotNone(answer.body_element())
                else:
                    self.assertWellFormedFault(answer)


class LimitBelowTheAnswers(TextTestCase):
    """The limit bounds requests, not the answers the daemon writes."""

    def daemon_arguments(self):
        return ("--max-xml-depth", "4")

    def test_answers_deeper_than_the_limit_are_written_whole(self):
        client.capabilities_of(self.daemon.post(client.envelope(CAPABILITIES)))
        # A fault is six levels deep, the subcode's value the deepest.
        self.assertWellFormedFault(self.daemon.post(client.envelope(CAPABILITIES, nested(3))))
        self.assertChallenged(self.daemon.call(client.get_replay_configuration_body()))


if __name__ == "__main__":
    unittest.main()
