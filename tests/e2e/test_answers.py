"""Every kind of answer declares the namespaces it uses and no other.

A namespace counts as used when an element or attribute is in it, or when a
QName in a fault code's text names it (gSOAP cannot see those by the element
types alone, so a missing ter: declaration would go unnoticed otherwise).
"""

import io
import unittest
import xml.etree.ElementTree as ET

from device import DeviceTestCase, client

SOAP11_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
XML_NS = "http://www.w3.org/XML/1998/namespace"


def soap11(body):
    return (f'<s:Envelope xmlns:s="{SOAP11_ENV}"><s:Body>{body}</s:Body></s:Envelope>').encode()


def namespace_of(name):
    return name[1:].partition("}")[0] if name.startswith("{") else None


def declared_and_used(data):
    """(declared, used): the namespaces the answer declares, with a count of
    each declaration, and those its names and fault-code QNames need."""
    declared = {}
    used = set()
    stack = [{"xml": XML_NS}]
    pending = {}
    for event, item in ET.iterparse(io.BytesIO(data), events=("start-ns", "start", "end")):
        if event == "start-ns":
            prefix, uri = item
            pending[prefix] = uri
            declared[uri] = declared.get(uri, 0) + 1
        elif event == "start":
            scope = dict(stack[-1], **pending)
            pending = {}
            stack.append(scope)
            for name in [item.tag, *item.attrib]:
                used.add(namespace_of(name))
            local = item.tag.rpartition("}")[2]
            if local in ("Value", "faultcode") and item.text and ":" in item.text:
                prefix = item.text.strip().partition(":")[0]
                if prefix not in scope:
                    raise AssertionError(f"{item.text!r} uses an unbound prefix")
                used.add(scope[prefix])
        else:
            stack.pop()
    used.discard(None)
    used.discard(XML_NS)
    return declared, used


class LeanAnswers(DeviceTestCase):

    def answers(self):
        """(name, answer, envelope namespace) for each kind of answer."""
        uri = client.get_replay_uri_body
        cases = [
            ("GetServiceCapabilities", self.daemon.call(client.get_service_capabilities_body())),
            ("GetReplayUri", self.daemon.call(uri("Recording-1"), "viewer")),
            ("GetReplayConfiguration", self.daemon.call(client.get_replay_configuration_body(), "viewer")),
            ("SetReplayConfiguration",
             self.daemon.call(client.set_replay_configuration_body("PT90S"), "admin")),
            ("NotAuthorized, anonymous", self.daemon.call(uri("Recording-1"))),
            ("NotAuthorized, too low a level",
             self.daemon.call(client.set_replay_configuration_body("PT90S"), "viewer")),
            ("NoRecording", self.daemon.call(uri("Recording-404"), "viewer")),
            ("InvalidStreamSetup", self.daemon.call(uri("Recording-1", protocol="SCTP"), "viewer")),
            ("ConfigModify", self.daemon.call(client.set_replay_configuration_body("P"), "admin")),
            ("ActionNotSupported",
             self.daemon.call(f'<trp:DeleteReplay xmlns:trp="{client.TRP}"/>')),
            ("WellFormed", self.daemon.post(b"<env:Envelope")),
            ("empty request", self.daemon.post(b"")),
        ]
        for name, answer in cases:
            yield name, answer, client.SOAP_ENV
        yield ("SOAP 1.1 answer",
               self.daemon.post(soap11(client.get_service_capabilities_body())), SOAP11_ENV)
        yield ("SOAP 1.1 fault",
               self.daemon.post(soap11(client.get_replay_configuration_body())), SOAP11_ENV)

    def test_each_answer_declares_only_what_it_uses(self):
        for name, answer, envelope in self.answers():
            with self.subTest(answer=name):
                self.assertTrue(answer.body.strip(), f"no body with HTTP {answer.status}")
                declared, used = declared_and_used(answer.body)
                self.assertEqual(set(declared), used, answer.body.decode())
                root = ET.fromstring(answer.body)
                self.assertEqual(root.tag, f"{{{envelope}}}Envelope")
                self.assertEqual(declared[envelope], 1, "the envelope namespace is declared once")

    def test_fault_subcodes_keep_their_prefix_bound(self):
        answer = self.daemon.call(client.get_replay_uri_body("Recording-404"), "viewer")
        self.assertFault(answer, 400, ["env:Sender", "ter:InvalidArgVal", "ter:NoRecording"])


if __name__ == "__main__":
    unittest.main()
