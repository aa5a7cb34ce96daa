"""The event service wsd serves itself: pull points over the device's events,
the recordings configuration's changes as events, properties' Initialized,
Changed and Deleted, filters, waiting pulls that hold no thread, renewal,
expiry and the bounds."""

import concurrent.futures
import json
import os
import subprocess
import sys
import time
import unittest
from xml.sax.saxutils import escape as xml_escape

from lxml import etree

from device import DeviceTestCase, RECORDINGS_CONF, client
from service_case import WSDL_DIR, wsdl_schema
from recorder_stand_in import StandInRecorder, job_state
from recordings_media import Clips, MEDIA_DIR, recordings_conf

TEV = "http://www.onvif.org/ver10/events/wsdl"
WSNT = "http://docs.oasis-open.org/wsn/b-2"
WSA = "http://www.w3.org/2005/08/addressing"
SOAP_ENV = client.SOAP_ENV
TDS = "http://www.onvif.org/ver10/device/wsdl"
TT = client.TT
EVENT_PATH = "/onvif/event_service"
CONCRETE_SET = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet"
STATE = "tns1:RecordingHistory/Recording/State"
INVALID_ARGUMENT = ["env:Sender", "ter:InvalidArgVal"]
NOT_SUPPORTED = ["env:Receiver", "ter:ActionNotSupported"]
PER_USER = 100
TOPICS = "http://www.onvif.org/ver10/topics"
FAULT_ACTION = "http://www.w3.org/2005/08/addressing/soap/fault"
MESSAGE_ID = "urn:uuid:6f1c2d1e-0000-4000-8000-000000000001"

RECORDINGS = {
    "Recording-1": {"Source": "Camera-1", "File": f"{MEDIA_DIR}/front.mp4",
                    "StartTime": "2026-12-24T08:00:00Z"},
    "Recording-2": {"Source": "Camera-2"},
}

clips = None


def setUpModule():
    global clips
    clips = Clips()


def tearDownModule():
    clips.cleanup()


def tev(operation, content=""):
    return (f'<tev:{operation} xmlns:tev="{TEV}" xmlns:wsnt="{WSNT}" xmlns:tt="{TT}">'
            f'{content}</tev:{operation}>')


def wsnt(operation, content=""):
    return f'<wsnt:{operation} xmlns:wsnt="{WSNT}">{content}</wsnt:{operation}>'


ITEM_FILTER = "http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter"


def topic_filter(expression, dialect=CONCRETE_SET, content=None, content_dialect=ITEM_FILTER):
    """expression: one topic expression, a tuple of them, or None."""
    expressions = () if expression is None else expression if isinstance(expression, tuple) else (expression,)
    topics = "".join(f'<wsnt:TopicExpression Dialect="{dialect}" xmlns:tns1="http://www.onvif.org/ver10/topics">'
                     f'{each}</wsnt:TopicExpression>' for each in expressions)
    contents = (f'<wsnt:MessageContent Dialect="{content_dialect}">{xml_escape(content)}</wsnt:MessageContent>'
                if content is not None else "")
    return f"<tev:Filter>{topics}{contents}</tev:Filter>"


def pull_body(timeout="PT0S", limit=100):
    return tev("PullMessages", f"<tev:Timeout>{timeout}</tev:Timeout>"
                               f"<tev:MessageLimit>{limit}</tev:MessageLimit>")


def messages_of(element):
    """(topic, property operation, source items, data items) of each message."""
    found = []
    for holder in element.findall(f"{{{WSNT}}}NotificationMessage"):
        message = holder.find(f"{{{WSNT}}}Message/{{{TT}}}Message")
        items = {part: {i.get("Name"): i.get("Value") for i in message.findall(f"{{{TT}}}{part}/{{{TT}}}SimpleItem")}
                 for part in ("Source", "Data")}
        found.append((holder.findtext(f"{{{WSNT}}}Topic").strip(), message.get("PropertyOperation"),
                      items["Source"], items["Data"]))
    return found


def events_schema():
    """event.wsdl's schema with those it imports (WS-Addressing, WS-BaseNotification)."""
    return wsdl_schema("events.xsd")


class EventsTestCase(DeviceTestCase):

    def daemon_arguments(self):
        # Every waiting pull of the tests comes from one address.
        return ("--max-connections-per-address", "400")

    def prepare_root(self, root):
        clips.install(root)
        root.write(RECORDINGS_CONF, recordings_conf(RECORDINGS))

    def ask(self, body, path=EVENT_PATH, user="viewer"):
        answer = self.daemon.call(body, user, path=path)
        self.assertAnswered(answer)
        return answer.body_element()

    def subscribe(self, content="", user="viewer"):
        created = self.ask(tev("CreatePullPointSubscription", content), user=user)
        address = created.findtext(f"{{{TEV}}}SubscriptionReference/{{{WSA}}}Address")
        self.assertTrue(address.startswith(self.daemon.base_url + EVENT_PATH + "?subscription="), address)
        return address[len(self.daemon.base_url):]

    def pull(self, path, timeout="PT0S", limit=100, user="viewer"):
        return messages_of(self.ask(pull_body(timeout, limit), path, user))

    def pull_until(self, path, count, seconds=30):
        """Messages pulled until count have come or seconds have passed."""
        found = []
        deadline = time.monotonic() + seconds
        while len(found) < count and time.monotonic() < deadline:
            found += self.pull(path, "PT2S")
        return found


class EventService(EventsTestCase):

    def test_listed_with_the_other_services(self):
        services = self.ask(f'<tds:GetServices xmlns:tds="{TDS}"><tds:IncludeCapability>false'
                            f'</tds:IncludeCapability></tds:GetServices>', "/onvif/device_service")
        namespaces = [s.findtext(f"{{{TDS}}}Namespace") for s in services.findall(f"{{{TDS}}}Service")]
        self.assertIn(TEV, namespaces)
        capabilities = self.ask(f'<tds:GetCapabilities xmlns:tds="{TDS}"><tds:Category>Events</tds:Category>'
                                f'</tds:GetCapabilities>', "/onvif/device_service")
        self.assertEqual(capabilities.findtext(f"{{{TDS}}}Capabilities/{{{TT}}}Events/{{{TT}}}XAddr"),
                         self.daemon.base_url + EVENT_PATH)

    def test_capabilities_are_answered_before_authentication(self):
        capabilities = self.ask(tev("GetServiceCapabilities"), user=None).find(f"{{{TEV}}}Capabilities")
        self.assertEqual(capabilities.get("MaxPullPoints"), "1000")
        self.assertEqual(capabilities.get("WSPausableSubscriptionManagerInterfaceSupport"), "false")

    def test_event_properties_list_the_topics_raised(self):
        properties = self.ask(tev("GetEventProperties"))
        topic_set = properties.find("{http://docs.oasis-open.org/wsn/t-1}TopicSet")
        topics = {"/".join(part.split("}")[-1] for part in path): description.get("IsProperty")
                  for path, description in walk_topics(topic_set)}
        self.assertEqual(topics, {"RecordingConfig/CreateRecording": "false",
                                  "RecordingConfig/DeleteRecording": "false",
                                  "RecordingConfig/RecordingConfiguration": "false",
                                  "RecordingConfig/CreateTrack": "false",
                                  "RecordingConfig/DeleteTrack": "false",
                                  "RecordingConfig/JobState": "true",
                                  "RecordingHistory/Recording/State": "true",
                                  "RecordingHistory/Track/State": "true",
                                  "Receiver/ChangeState": "false"})

    def test_a_new_subscription_starts_with_each_property_initialized(self):
        path = self.subscribe()
        expected = [(STATE, "Initialized", {"RecordingToken": token}, {"IsRecording": "false"})
                    for token in sorted(RECORDINGS)]
        self.assertCountEqual(self.pull(path), expected)
        self.assertEqual(self.pull(path), [])
        self.ask(tev("SetSynchronizationPoint"), path)
        self.assertCountEqual(self.pull(path), expected)

    def test_changes_of_the_recordings_configuration_are_raised(self):
        path = self.subscribe()
        self.pull(path)
        changed = dict(RECORDINGS)
        del changed["Recording-2"]
        changed["Recording-1"] = dict(RECORDINGS["Recording-1"], Source="Camera-9")
        changed["Recording-3"] = {"Source": "Camera-3", "File": f"{MEDIA_DIR}/back.mp4",
                                  "StartTime": "2026-12-24T09:00:00Z"}
        self.root.write(RECORDINGS_CONF, recordings_conf(changed))
        found = self.pull_until(path, 6)
        self.assertCountEqual(found, [
            ("tns1:RecordingConfig/RecordingConfiguration", None, {"RecordingToken": "Recording-1"}, {}),
            ("tns1:RecordingConfig/DeleteRecording", None, {"RecordingToken": "Recording-2"}, {}),
            (STATE, "Deleted", {"RecordingToken": "Recording-2"}, {"IsRecording": "false"}),
            ("tns1:RecordingConfig/CreateRecording", None, {"RecordingToken": "Recording-3"}, {}),
            ("tns1:RecordingConfig/CreateTrack", None, {"RecordingToken": "Recording-3", "TrackToken": "VideoTrack"}, {}),
            (STATE, "Changed", {"RecordingToken": "Recording-3"}, {"IsRecording": "false"}),
        ])

    def test_topic_filters(self):
        cases = {
            "the config subtree": ("tns1:RecordingConfig//.", {"tns1:RecordingConfig/CreateRecording"}),
            "one topic": ("tns1:RecordingConfig/CreateRecording", {"tns1:RecordingConfig/CreateRecording"}),
            "alternatives": ("tns1:RecordingConfig/CreateRecording|tns1:RecordingHistory//.",
                             {"tns1:RecordingConfig/CreateRecording", STATE}),
            "a wildcard step": ("tns1:RecordingHistory/*/State", {STATE}),
            "a topic never raised": ("tns1:RecordingConfig/JobState", set()),
            # Several expressions in one filter: a message must satisfy each.
            "two expressions, both taking one topic": (
                ("tns1:RecordingConfig//.", "tns1:RecordingConfig/CreateRecording|tns1:RecordingHistory//."),
                {"tns1:RecordingConfig/CreateRecording"}),
            "two expressions no topic satisfies both": (("tns1:RecordingConfig//.", "tns1:RecordingHistory//."),
                                                        set()),
        }
        paths = {case: self.subscribe(topic_filter(expression)) for case, (expression, _) in cases.items()}
        for path in paths.values():
            self.pull(path)
        self.root.write(RECORDINGS_CONF, recordings_conf(dict(RECORDINGS, **{"Recording-5": {"Source": "C"}})))
        time.sleep(2.5)
        for case, (_, topics) in cases.items():
            with self.subTest(case):
                self.assertEqual({m[0] for m in self.pull(paths[case])}, topics)

    def test_message_content_filters(self):
        recording_1 = 'boolean(//tt:SimpleItem[@Name="RecordingToken" and @Value="Recording-1"])'
        cases = {
            "one recording's": (None, recording_1, ["Recording-1"]),
            "not one recording's": (None, f"not({recording_1})", ["Recording-2"]),
            "with a topic": ("tns1:RecordingConfig//.", recording_1, []),
            "a data item": (None, 'boolean(//tt:SimpleItem[@Name="IsRecording" and @Value="false"])',
                            sorted(RECORDINGS)),
        }
        for case, (topics, content, recordings) in cases.items():
            with self.subTest(case):
                path = self.subscribe(topic_filter(topics, content=content))
                self.assertEqual(sorted(m[2]["RecordingToken"] for m in self.pull(path)), recordings)

    def test_refused_filters(self):
        # As WS-BaseNotification's Subscribe refuses them, env:Receiver as
        # ONVIF Core has its faults sent.
        cases = {
            "unknown dialect": (topic_filter("tns1:RecordingConfig", "urn:other"),
                                "TopicExpressionDialectUnknownFault"),
            "no expression": (topic_filter(""), "InvalidTopicExpressionFault"),
            "bars outside ConcreteSet": (
                topic_filter("tns1:A|tns1:B", "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete"),
                "InvalidTopicExpressionFault"),
            "a stray step": (topic_filter("tns1:A//B"), "InvalidTopicExpressionFault"),
            "a valid expression beside an invalid one": (topic_filter(("tns1:RecordingConfig//.", "tns1:A//B")),
                                                         "InvalidTopicExpressionFault"),
            "message content outside its dialect": (topic_filter(None, content="boolean(//tt:SimpleItem)"),
                                                    "InvalidMessageContentExpressionFault"),
            "message content of an unknown dialect": (
                topic_filter(None, content='boolean(//tt:SimpleItem[@Name="x"])', content_dialect="urn:x"),
                "InvalidMessageContentExpressionFault"),
            "a filter of another kind": ('<tev:Filter><x:ByColour xmlns:x="urn:x">red</x:ByColour></tev:Filter>',
                                         "InvalidFilterFault"),
        }
        for case, (content, element) in cases.items():
            with self.subTest(case):
                answer = self.daemon.call(tev("CreatePullPointSubscription", content), "viewer", path=EVENT_PATH)
                self.assertEqual(answer.fault.chain() if answer.fault else None, ["env:Receiver"])
                detail = answer.body_element().find(f"{{{SOAP_ENV}}}Detail/{{{WSNT}}}{element}")
                self.assertIsNotNone(detail, answer.body)
                self.assertIsNotNone(detail.findtext("{http://docs.oasis-open.org/wsrf/bf-2}Timestamp"))
                if element == "InvalidFilterFault":
                    self.assertEqual(detail.findtext(f"{{{WSNT}}}UnknownFilter"), "filter:ByColour")
                    self.assertIn(b'xmlns:filter="urn:x"', answer.body)

    def test_topic_prefixes_are_resolved_where_the_expression_was_written(self):
        # WS-Topics: a topic name is a QName of the namespaces in scope; any
        # prefix bound to ONVIF's topic namespace names its topics.
        def expression(text, declared=""):
            return (f'<tev:Filter><wsnt:TopicExpression Dialect="{CONCRETE_SET}"{declared}>{text}'
                    f'</wsnt:TopicExpression></tev:Filter>')

        def request(content, operation_declares="", envelope_declares=""):
            body = tev("CreatePullPointSubscription", content).replace(
                "<tev:CreatePullPointSubscription ", f"<tev:CreatePullPointSubscription{operation_declares} ", 1)
            message = client.envelope(body, client.username_token(self.root.credentials("viewer")))
            return message.replace(b"<env:Envelope ", f"<env:Envelope{envelope_declares} ".encode(), 1)

        bound = f' xmlns:ev="{TOPICS}"'
        other = ' xmlns:ev="urn:other"'
        cases = {
            "a prefix of the expression's own": (request(expression("ev:RecordingConfig//.", bound)), True),
            "a prefix of the operation's": (request(expression("ev:RecordingConfig//."), bound), True),
            "a prefix of the envelope's": (request(expression("ev:RecordingConfig//."), envelope_declares=bound),
                                           True),
            "a prefixed child": (request(expression("ev:RecordingConfig/ev:CreateRecording", bound)), True),
            "the default namespace": (request(expression("RecordingConfig//.", f' xmlns="{TOPICS}"')), True),
            "an unbound prefix": (request(expression("ev:RecordingConfig//.")), False),
            "tns1 bound elsewhere": (request(expression("tns1:RecordingConfig//.", ' xmlns:tns1="urn:other"')),
                                     False),
            "the nearest declaration": (request(expression("ev:RecordingConfig//.", other), bound), False),
            "a child of another namespace": (
                request(expression("ev:RecordingConfig/x:CreateRecording", bound + ' xmlns:x="urn:other"')), False),
            "no default namespace": (request(expression("RecordingConfig//.")), False),
        }
        subscriptions = {}
        for case, (message, taken) in cases.items():
            with self.subTest(case):
                answer = client.post(self.daemon.base_url + EVENT_PATH, message)
                if not taken:
                    self.assertEqual(answer.fault.chain() if answer.fault else None, ["env:Receiver"])
                    self.assertIsNotNone(answer.body_element().find(
                        f"{{{SOAP_ENV}}}Detail/{{{WSNT}}}InvalidTopicExpressionFault"), answer.body)
                    continue
                self.assertAnswered(answer)
                address = answer.body_element().findtext(f"{{{TEV}}}SubscriptionReference/{{{WSA}}}Address")
                subscriptions[case] = address[len(self.daemon.base_url):]
        for path in subscriptions.values():
            self.assertEqual(self.pull(path), [])
        self.root.write(RECORDINGS_CONF, recordings_conf(dict(RECORDINGS, **{"Recording-6": {"Source": "C"}})))
        for case, path in subscriptions.items():
            with self.subTest(case, pulled="after"):
                self.assertEqual([m[0] for m in self.pull_until(path, 1)], ["tns1:RecordingConfig/CreateRecording"])

    def test_refused_termination_times(self):
        # WS-BaseNotification's faults, env:Receiver as ONVIF Core has them
        # sent, with the times the device would take.
        subscription = self.subscribe()

        def create(time):
            return (tev("CreatePullPointSubscription",
                        f"<tev:InitialTerminationTime>{time}</tev:InitialTerminationTime>"),
                    EVENT_PATH, "UnacceptableInitialTerminationTimeFault")

        def renew(time):
            return (wsnt("Renew", f"<wsnt:TerminationTime>{time}</wsnt:TerminationTime>"),
                    subscription, "UnacceptableTerminationTimeFault")

        cases = {
            "a past initial termination": create("2001-01-01T00:00:00Z"),
            "an initial termination that is no time": create("soon"),
            "a negative initial duration": create("-PT10S"),
            "a past renewal": renew("2001-01-01T00:00:00Z"),
            "a renewal that is no time": renew("soon"),
            "a renewal of no duration": renew("PT0S"),
        }
        date_time = r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$"
        for case, (body, path, element) in cases.items():
            with self.subTest(case):
                answer = self.daemon.call(body, "viewer", path=path)
                self.assertEqual(answer.fault.chain() if answer.fault else None, ["env:Receiver"])
                self.assertEqual(answer.status, 500)
                detail = answer.body_element().find(f"{{{SOAP_ENV}}}Detail/{{{WSNT}}}{element}")
                self.assertIsNotNone(detail, answer.body)
                times = [detail.findtext(f"{{http://docs.oasis-open.org/wsrf/bf-2}}Timestamp"),
                         detail.findtext(f"{{{WSNT}}}MinimumTime"), detail.findtext(f"{{{WSNT}}}MaximumTime")]
                for each in times:
                    self.assertRegex(each or "", date_time)
                self.assertLess(times[0], times[1])
                self.assertLess(times[1], times[2])
        # The refused renewals left the subscription as it was.
        self.assertAnswered(self.daemon.call(pull_body(), "viewer", path=subscription))

    def test_renew_unsubscribe_and_unknown_subscriptions(self):
        path = self.subscribe("<tev:InitialTerminationTime>PT30S</tev:InitialTerminationTime>")
        renewed = self.ask(wsnt("Renew", "<wsnt:TerminationTime>PT120S</wsnt:TerminationTime>"), path)
        self.assertIsNotNone(renewed.findtext(f"{{{WSNT}}}TerminationTime"))
        other = self.subscribe(user="operator")
        self.ask(wsnt("Unsubscribe"), path)
        cases = {
            "unsubscribed": (path, "viewer"),
            "someone else's": (other, "viewer"),
            "guessed": (EVENT_PATH + "?subscription=00000000000000000000000000000000", "viewer"),
            "no subscription": (EVENT_PATH, "viewer"),
        }
        # ONVIF Core names WS-ResourceFramework's fault for Renew and
        # Unsubscribe only, and has WS-BaseNotification's faults sent as
        # env:Receiver.
        resource_unknown = f"{{{SOAP_ENV}}}Detail/{{http://docs.oasis-open.org/wsrf/r-2}}ResourceUnknownFault"
        bodies = {
            "pull": (pull_body(), INVALID_ARGUMENT, False),
            "renew": (wsnt("Renew", "<wsnt:TerminationTime>PT60S</wsnt:TerminationTime>"), ["env:Receiver"], True),
            "unsubscribe": (wsnt("Unsubscribe"), ["env:Receiver"], True),
            "synchronize": (tev("SetSynchronizationPoint"), INVALID_ARGUMENT, False),
        }
        for case, (target, user) in cases.items():
            for operation, (body, fault, detailed) in bodies.items():
                with self.subTest(case, operation=operation):
                    answer = self.daemon.call(body, user, path=target)
                    self.assertEqual(answer.fault.chain() if answer.fault else None, fault)
                    detail = answer.body_element().find(resource_unknown)
                    self.assertEqual(detail is not None, detailed, answer.body)
                    if detailed:
                        stamp = detail.findtext("{http://docs.oasis-open.org/wsrf/bf-2}Timestamp")
                        self.assertRegex(stamp or "", r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

    def test_pull_limits_above_the_device_s(self):
        # ONVIF Core: a Timeout above the device's refused with both upper
        # limits; a MessageLimit above its own only cut.
        cases = {
            "a timeout a second too long": ("PT61S", 10, True),
            "a timeout of hours": ("PT5H", 10, True),
            "the longest timeout": ("PT1M", 10, False),
            "a message limit above the device's": ("PT0S", 100000, False),
        }
        for case, (timeout, limit, refused) in cases.items():
            with self.subTest(case):
                # A new subscription holds its Initialized messages: no wait.
                answer = self.daemon.call(pull_body(timeout, limit), "viewer", path=self.subscribe())
                if not refused:
                    self.assertAnswered(answer)
                    self.assertTrue(messages_of(answer.body_element()))
                    continue
                self.assertEqual(answer.fault.chain() if answer.fault else None, INVALID_ARGUMENT)
                limits = answer.body_element().find(f"{{{SOAP_ENV}}}Detail/{{{TEV}}}PullMessagesFaultResponse")
                self.assertIsNotNone(limits, answer.body)
                self.assertEqual((limits.findtext(f"{{{TEV}}}MaxTimeout"), limits.findtext(f"{{{TEV}}}MaxMessageLimit")),
                                 ("PT60S", "1000"))

    def test_answers_carry_their_action_and_the_request_s_message_id(self):
        event_port = "http://www.onvif.org/ver10/events/wsdl/EventPortType/"
        pull_point = "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/"
        manager = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/"
        # (body, sent to a subscription, the answer's action)
        cases = {
            "capabilities": (tev("GetServiceCapabilities"), False, event_port + "GetServiceCapabilitiesResponse"),
            "properties": (tev("GetEventProperties"), False, event_port + "GetEventPropertiesResponse"),
            "subscribing": (tev("CreatePullPointSubscription"), False,
                            event_port + "CreatePullPointSubscriptionResponse"),
            "a pull answered at once": (pull_body(), True, pull_point + "PullMessagesResponse"),
            # Nothing passes the filter: answered when the wait ends.
            "a pull answered later": (pull_body("PT1S"), "tns1:RecordingConfig/JobState",
                                      pull_point + "PullMessagesResponse"),
            "synchronizing": (tev("SetSynchronizationPoint"), True, pull_point + "SetSynchronizationPointResponse"),
            "renewing": (wsnt("Renew", "<wsnt:TerminationTime>PT60S</wsnt:TerminationTime>"), True,
                         manager + "RenewResponse"),
            "unsubscribing": (wsnt("Unsubscribe"), True, manager + "UnsubscribeResponse"),
        }
        for case, (body, subscription, action) in cases.items():
            for message_id in ("urn:uuid:6f1c2d1e-0000-4000-8000-000000000001", None):
                with self.subTest(case, message_id=message_id):
                    path = EVENT_PATH
                    if subscription:
                        path = self.subscribe(topic_filter(subscription) if isinstance(subscription, str) else "")
                    header = client.username_token(self.root.credentials("viewer"))
                    if message_id:
                        header += f'<wsa:MessageID xmlns:wsa="{WSA}">{message_id}</wsa:MessageID>'
                    answer = client.post(self.daemon.base_url + path, client.envelope(body, header))
                    self.assertAnswered(answer)
                    head = answer.document.find(f"{{{SOAP_ENV}}}Header")
                    self.assertIsNotNone(head, answer.body)
                    self.assertEqual(head.findtext(f"{{{WSA}}}Action"), action)
                    self.assertEqual(head.findtext(f"{{{WSA}}}RelatesTo"), message_id)
                    # Nothing of the request's header comes back.
                    self.assertNotIn(b"Security", answer.body)

    def test_faults_carry_the_fault_action_and_the_request_s_message_id(self):
        # ONVIF Core: every fault of the event service has WS-Addressing's
        # fault action; RelatesTo names the request's MessageID as answers do.
        unknown = EVENT_PATH + "?subscription=00000000000000000000000000000000"
        cases = {
            "a pull of an unknown subscription": (pull_body(), unknown),
            "a refused filter": (tev("CreatePullPointSubscription", topic_filter("tns1:A//B")), EVENT_PATH),
            "renewing an unknown subscription": (
                wsnt("Renew", "<wsnt:TerminationTime>PT60S</wsnt:TerminationTime>"), unknown),
            "a request that cannot be decoded": (pull_body(limit="many"), unknown),
            "an operation not served": (wsnt("Subscribe", "<wsnt:ConsumerReference><wsa:Address "
                                                          f'xmlns:wsa="{WSA}">http://127.0.0.1/</wsa:Address>'
                                                          "</wsnt:ConsumerReference>"), EVENT_PATH),
            "an event operation not served": (tev("GetEventBrokers"), EVENT_PATH),
        }
        schema = events_schema()
        for case, (body, path) in cases.items():
            for message_id in (MESSAGE_ID, None):
                with self.subTest(case, message_id=message_id):
                    answer = self.post_with_message_id(body, path, message_id)
                    self.assertIsNotNone(answer.fault, answer.body)
                    head = etree.fromstring(answer.body).find(f"{{{SOAP_ENV}}}Header")
                    self.assertIsNotNone(head, answer.body)
                    self.assertEqual(head.findtext(f"{{{WSA}}}Action"), FAULT_ACTION)
                    self.assertEqual(head.findtext(f"{{{WSA}}}RelatesTo"), message_id)
                    for each in head:
                        self.assertTrue(schema.validate(etree.ElementTree(each)), schema.error_log)
                    self.assertNotIn(b"Security", answer.body)
        # Other services' faults are as they were: no header.
        answer = self.post_with_message_id(f'<tds:NoSuchOperation xmlns:tds="{TDS}"/>', "/onvif/device_service",
                                           MESSAGE_ID)
        self.assertEqual(answer.fault.chain() if answer.fault else None, NOT_SUPPORTED)
        self.assertIsNone(answer.document.find(f"{{{SOAP_ENV}}}Header"), answer.body)

    def post_with_message_id(self, body, path, message_id):
        header = client.username_token(self.root.credentials("viewer"))
        if message_id:
            header += f'<wsa:MessageID xmlns:wsa="{WSA}">{message_id}</wsa:MessageID>'
        return client.post(self.daemon.base_url + path, client.envelope(body, header))

    def test_a_pull_while_another_waits_is_refused(self):
        # ONVIF Core: UnableToGetMessagesFault; the waiting pull goes on.
        path = self.subscribe(topic_filter("tns1:RecordingConfig//."))
        schema = events_schema()
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            waiting = pool.submit(self.pull, path, "PT30S")
            time.sleep(1)
            for timeout in ("PT0S", "PT5S"):
                with self.subTest(timeout=timeout):
                    answer = self.daemon.call(pull_body(timeout), "viewer", path=path)
                    self.assertEqual(answer.fault.chain() if answer.fault else None, ["env:Receiver"])
                    detail = etree.fromstring(answer.body).find(
                        f"{{{SOAP_ENV}}}Body/{{{SOAP_ENV}}}Fault/{{{SOAP_ENV}}}Detail/{{{WSNT}}}UnableToGetMessagesFault")
                    self.assertIsNotNone(detail, answer.body)
                    self.assertTrue(schema.validate(etree.ElementTree(detail)), schema.error_log)
            self.assertFalse(waiting.done())
            self.root.write(RECORDINGS_CONF, recordings_conf(dict(RECORDINGS, **{"Recording-7": {}})))
            self.assertEqual([m[0] for m in waiting.result(timeout=20)], ["tns1:RecordingConfig/CreateRecording"])
        self.assertEqual(self.pull(path), [])

    def test_a_subscription_ends_at_its_termination_time(self):
        path = self.subscribe("<tev:InitialTerminationTime>PT1S</tev:InitialTerminationTime>")
        time.sleep(2.5)
        answer = self.daemon.call(pull_body(), "viewer", path=path)
        self.assertEqual(answer.fault.chain() if answer.fault else None, INVALID_ARGUMENT)

    def test_a_waiting_pull_is_answered_when_a_message_comes(self):
        path = self.subscribe(topic_filter("tns1:RecordingConfig//."))
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            waiting = pool.submit(self.pull, path, "PT30S")
            time.sleep(0.5)
            self.root.write(RECORDINGS_CONF, recordings_conf(dict(RECORDINGS, **{"Recording-7": {}})))
            started = time.monotonic()
            self.assertEqual(waiting.result(timeout=20),
                             [("tns1:RecordingConfig/CreateRecording", None, {"RecordingToken": "Recording-7"}, {})])
            self.assertLess(time.monotonic() - started, 15)

    def test_a_waiting_pull_without_messages_ends_at_its_timeout_empty(self):
        path = self.subscribe(topic_filter("tns1:RecordingConfig//."))
        self.assertEqual(self.pull(path, "PT1S"), [])

    def test_stopping_answers_the_waiting_pulls(self):
        path = self.subscribe(topic_filter("tns1:RecordingConfig//."))
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            waiting = pool.submit(self.daemon.call, pull_body("PT50S"), "viewer", path)
            time.sleep(1)
            started = time.monotonic()
            self.assertEqual(self.daemon.stop(), 0)
            self.assertEqual(waiting.result(timeout=30).status, 503)
            # Well before the pull's own timeout.
            self.assertLess(time.monotonic() - started, 30)

    def test_waiting_pulls_hold_no_thread(self):
        paths = [self.subscribe(topic_filter("tns1:RecordingConfig//."), user=user)
                 for user in ("viewer", "operator") for _ in range(PER_USER)]
        with concurrent.futures.ThreadPoolExecutor(len(paths)) as pool:
            waiting = [pool.submit(self.pull, path, "PT20S", 10, user)
                       for path, user in zip(paths, ["viewer"] * PER_USER + ["operator"] * PER_USER)]
            time.sleep(2)
            for _ in range(5):
                self.ask(tev("GetServiceCapabilities"), user=None)
            self.assertFalse(any(w.done() for w in waiting))
            self.root.write(RECORDINGS_CONF, recordings_conf(dict(RECORDINGS, **{"Recording-8": {}})))
            for each in waiting:
                self.assertEqual([m[0] for m in each.result(timeout=30)], ["tns1:RecordingConfig/CreateRecording"])

    def test_subscriptions_are_bounded_per_user(self):
        first = self.subscribe()
        for _ in range(PER_USER):
            self.subscribe()
        others = self.subscribe(user="operator")
        answer = self.daemon.call(pull_body(), "viewer", path=first)
        self.assertEqual(answer.fault.chain() if answer.fault else None, INVALID_ARGUMENT)
        self.pull(others, user="operator")

    def test_a_user_without_media_access_is_refused(self):
        answer = self.daemon.call(tev("CreatePullPointSubscription"), None, path=EVENT_PATH)
        self.assertChallenged(answer)


WSDL = os.path.join(WSDL_DIR, "events.wsdl")

ZEEP_EVENTS = r"""
import json, sys
import zeep
from zeep.wsa import WsAddressingPlugin
from zeep.wsse.username import UsernameToken

wsdl, events_url, user, password = sys.argv[1:5]
client = zeep.Client(wsdl, wsse=UsernameToken(user, password, use_digest=True), plugins=[WsAddressingPlugin()])
events = client.create_service("{http://www.onvif.org/ver10/events/wsdl}EventBinding", events_url)
found = {}
capabilities = events.GetServiceCapabilities()
found["max_pull_points"] = capabilities.MaxPullPoints
properties = events.GetEventProperties()
found["fixed"] = properties.FixedTopicSet
created = events.CreatePullPointSubscription(InitialTerminationTime="PT60S")
address = created.SubscriptionReference.Address._value_1
found["address"] = address
pull_point = client.create_service("{http://www.onvif.org/ver10/events/wsdl}PullPointSubscriptionBinding", address)
manager = client.create_service("{http://www.onvif.org/ver10/events/wsdl}SubscriptionManagerBinding", address)
pulled = pull_point.PullMessages(Timeout="PT1S", MessageLimit=10)
found["topics"] = [message.Topic._value_1 for message in pulled.NotificationMessage]
pull_point.SetSynchronizationPoint()
found["again"] = len(pull_point.PullMessages(Timeout="PT0S", MessageLimit=10).NotificationMessage)
renewed = manager.Renew(TerminationTime="PT120S")
found["renewed"] = (renewed.TerminationTime - renewed.CurrentTime).total_seconds()
manager.Unsubscribe()
try:
    pull_point.PullMessages(Timeout="PT0S", MessageLimit=10)
    found["after"] = "answered"
except zeep.exceptions.Fault as fault:
    found["after"] = "fault"
print(json.dumps(found, default=str))
"""


JOBS_CONF = "/etc/ws/onvif/recording_jobs.conf"
JOB_STATE = "tns1:RecordingConfig/JobState"
RECEIVER_STATE = "tns1:Receiver/ChangeState"


def jobs_conf(jobs):
    """The jobs file of jobs: {token: (recording, mode, receiver)}."""
    return "".join(f"[{token}]\nRecording={recording}\nMode={mode}\nPriority=1\nReceiver={receiver}\n"
                   "AutoCreatedReceiver=false\nSourceTag=video\n\n"
                   for token, (recording, mode, receiver) in jobs.items())


class RecorderEvents(EventsTestCase):
    """What the recorder publishes, raised to a pull point opened before:
    a job's JobState when its state changes, a receiver's ChangeState, a
    recording's IsRecording; nothing for what did not change."""

    JOBS = {"RecordingJob_00000001": ("Recording-1", "Active", "Receiver_00000001"),
            "RecordingJob_00000002": ("Recording-2", "Idle", "Receiver_00000002")}

    def prepare_root(self, root):
        super().prepare_root(root)
        # Jobs kept from before wsd started.
        root.write(JOBS_CONF, jobs_conf(self.JOBS))

    def publish(self, state, receiver_state, **keys):
        """Job 1's state, job 2 Idle as ever."""
        self.recorder.publish({
            "RecordingJob_00000001": job_state(state, "Recording-1", "Receiver_00000001", receiver_state, **keys),
            "RecordingJob_00000002": job_state("Idle", "Recording-2", "Receiver_00000002")})

    def changes(self, path, count):
        """count messages, then none more for a while."""
        found = self.pull_until(path, count)
        found += self.pull(path, "PT3S")
        return sorted(found, key=lambda m: m[0])

    def job(self, operation, state, token="RecordingJob_00000001"):
        return (JOB_STATE, operation, {"RecordingJobToken": token}, {"State": state})

    def receiver(self, state):
        return (RECEIVER_STATE, None, {"ReceiverToken": "Receiver_00000001"}, {"NewState": state})

    def recording(self, recording):
        return (STATE, "Changed", {"RecordingToken": "Recording-1"}, {"IsRecording": recording})

    def test_the_recorder_s_changes_are_raised_once_each(self):
        self.recorder = StandInRecorder(self.root)
        self.addCleanup(self.recorder.stop)
        path = self.subscribe()
        # Held from the start, though no service changed them since.
        self.assertCountEqual([m for m in self.pull(path) if m[0] == JOB_STATE],
                              [self.job("Initialized", "Error"), self.job("Initialized", "Idle", "RecordingJob_00000002")])
        # Its state in place as it takes its lock, so that no look falls between.
        self.publish("Active", "Connected")
        self.recorder.start()
        self.assertEqual(self.changes(path, 3), sorted([self.job("Changed", "Active"), self.receiver("Connected"),
                                                        self.recording("true")], key=lambda m: m[0]))
        self.publish("Error", "Connecting", error="camera refused the login")
        self.assertEqual(self.changes(path, 3), sorted([self.job("Changed", "Error"), self.receiver("Connecting"),
                                                        self.recording("false")], key=lambda m: m[0]))
        # Written again as it was: nothing changed, nothing raised.
        self.publish("Error", "Connecting", error="camera refused the login")
        self.assertEqual(self.changes(path, 0), [])
        self.publish("Active", "Connected")
        self.assertEqual(len(self.changes(path, 3)), 3)
        # The recorder gone: no job records, no receiver is connected.
        self.recorder.stop()
        self.assertEqual(self.changes(path, 3), sorted([self.job("Changed", "Error"), self.receiver("NotConnected"),
                                                        self.recording("false")], key=lambda m: m[0]))


class StockClient(EventsTestCase):
    """zeep, reading every answer by event.wsdl's schema and sending the
    WS-Addressing headers, creates, pulls, synchronises, renews and
    unsubscribes."""

    def test_zeep_runs_a_pull_point(self):
        credentials = self.root.credentials("viewer")
        run = subprocess.run([sys.executable, "-c", ZEEP_EVENTS, WSDL, self.daemon.base_url + EVENT_PATH,
                              credentials.user, credentials.password], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        found = json.loads(run.stdout)
        self.assertEqual(found["max_pull_points"], 1000)
        self.assertTrue(found["fixed"])
        self.assertTrue(found["address"].startswith(self.daemon.base_url + EVENT_PATH + "?subscription="))
        self.assertEqual([topic.strip() for topic in found["topics"]], [STATE] * len(RECORDINGS))
        self.assertEqual(found["again"], len(RECORDINGS))
        self.assertAlmostEqual(found["renewed"], 120, delta=1)
        self.assertEqual(found["after"], "fault")


def walk_topics(element, path=()):
    for child in element:
        if child.tag == f"{{{TT}}}MessageDescription":
            yield path, child
        else:
            yield from walk_topics(child, path + (child.tag,))


if __name__ == "__main__":
    unittest.main()
