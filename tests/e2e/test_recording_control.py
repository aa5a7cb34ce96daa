"""Recordings clients make, change and delete through wsd's recording service:
kept in the recordings configuration the replay service and rtspd read, seen
at once by the listings, bounded under concurrent creators, kept across a
restart; a recording's own media folder removed with it, never anything a
link leads to outside it; who may do what; the events of each change, once;
answers valid against the recording schema."""

import concurrent.futures
import json
import os
import subprocess
import sys
import time
import unittest
from xml.sax.saxutils import escape as xml_escape

from lxml import etree

from device import Daemon, DeviceTestCase, RECORDINGS_CONF, client

TRC = "http://www.onvif.org/ver10/recording/wsdl"
TEV = "http://www.onvif.org/ver10/events/wsdl"
WSNT = "http://docs.oasis-open.org/wsn/b-2"
WSA = "http://www.w3.org/2005/08/addressing"
TT = client.TT
PATH = "/onvif/recording_service"
EVENT_PATH = "/onvif/event_service"
MEDIA_FOLDER = "/var/lib/ws/recordings"
WSDL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wsdl")
SCHEMA = etree.XMLSchema(etree.parse(os.path.join(WSDL_DIR, "recording.xsd")))
MAX_RECORDINGS = 64
BAD_CONFIGURATION = ["env:Sender", "ter:InvalidArgVal", "ter:BadConfiguration"]
NO_RECORDING = ["env:Sender", "ter:InvalidArgVal", "ter:NoRecording"]
MAX_RECORDINGS_FAULT = ["env:Receiver", "ter:Action", "ter:MaxRecordings"]


def trc(operation, content=""):
    return f'<trc:{operation} xmlns:trc="{TRC}" xmlns:tt="{TT}">{content}</trc:{operation}>'


def configuration(source="Camera-7", content="Loading bay", retention="PT0S", source_xml=None):
    if source_xml is None:
        source_xml = (f"<tt:Source><tt:SourceId>{xml_escape(source)}</tt:SourceId><tt:Name>Bay</tt:Name>"
                      "<tt:Location>North</tt:Location><tt:Description>Bay camera</tt:Description>"
                      "<tt:Address>urn:camera:7</tt:Address></tt:Source>")
    retention_xml = f"<tt:MaximumRetentionTime>{retention}</tt:MaximumRetentionTime>" if retention else ""
    return f"{source_xml}<tt:Content>{xml_escape(content)}</tt:Content>{retention_xml}"


def create(**settings):
    return trc("CreateRecording", f"<trc:RecordingConfiguration>{configuration(**settings)}"
                                  "</trc:RecordingConfiguration>")


def set_configuration(token, **settings):
    return trc("SetRecordingConfiguration",
               f"<trc:RecordingToken>{xml_escape(token)}</trc:RecordingToken>"
               f"<trc:RecordingConfiguration>{configuration(**settings)}</trc:RecordingConfiguration>")


def by_token(operation, token):
    return trc(operation, f"<trc:RecordingToken>{xml_escape(token)}</trc:RecordingToken>")


def text_of(element, path):
    return element.findtext(path, namespaces={"tt": TT, "trc": TRC})


class RecordingControlTestCase(DeviceTestCase):

    def call(self, body, user="admin"):
        return self.daemon.call(body, user, path=PATH)

    def ask(self, body, user="admin"):
        answer = self.call(body, user)
        self.assertAnswered(answer)
        self.assertValid(answer)
        return answer.body_element()

    def assertValid(self, answer):
        """The answer's body element is valid against the recording schema."""
        document = etree.fromstring(answer.body)
        element = document.find(f"{{{client.SOAP_ENV}}}Body")[0]
        self.assertTrue(SCHEMA.validate(element), f"{SCHEMA.error_log}\n{answer.body.decode()}")

    def setUp(self):
        super().setUp()
        # The demo root's own recordings count against the bound.
        self.stored = sorted(self.listed())

    def create_recording(self, **settings):
        return text_of(self.ask(create(**settings)), "trc:RecordingToken")

    def listed(self):
        items = self.ask(trc("GetRecordings")).findall(f"{{{TRC}}}RecordingItem")
        return {text_of(i, "tt:RecordingToken"): (text_of(i, "tt:Configuration/tt:Source/tt:SourceId"),
                                                  text_of(i, "tt:Configuration/tt:Content")) for i in items}

    def configuration_text(self):
        return self.root.read(RECORDINGS_CONF)

    def restart(self):
        self.stop_daemon()
        self.daemon = Daemon(self.root)
        self.daemon.start()


ZEEP_LIFECYCLE = r"""
import json, sys
import zeep
from zeep.wsse.username import UsernameToken

wsdl, url, user, password = sys.argv[1:5]
client = zeep.Client(wsdl, wsse=UsernameToken(user, password, use_digest=True))
trc = client.create_service("{http://www.onvif.org/ver10/recording/wsdl}RecordingBinding", url)
seen = {}
capabilities = trc.GetServiceCapabilities()
seen["capabilities"] = {name: capabilities[name] for name in
                        ("DynamicRecordings", "DynamicTracks", "MaxRecordings", "MaxRecordingJobs")}
source = {"SourceId": "Camera-7", "Name": "Bay", "Location": "North", "Description": "Bay camera",
          "Address": "urn:camera:7"}
token = trc.CreateRecording(RecordingConfiguration={"Source": source, "Content": "Loading bay",
                                                    "MaximumRetentionTime": "PT0S"})
seen["token"] = token
seen["listed"] = [(r.RecordingToken, r.Configuration.Source.SourceId, r.Configuration.Content)
                  for r in trc.GetRecordings() if r.RecordingToken == token]
trc.SetRecordingConfiguration(RecordingToken=token, RecordingConfiguration={
    "Source": dict(source, SourceId="Camera-8"), "Content": "Gate", "MaximumRetentionTime": "PT0S"})
got = trc.GetRecordingConfiguration(RecordingToken=token)
seen["configured"] = [got.Source.SourceId, got.Content]
trc.DeleteRecording(RecordingToken=token)
try:
    trc.GetRecordingConfiguration(RecordingToken=token)
    seen["after_delete"] = "found"
except zeep.exceptions.Fault as fault:
    seen["after_delete"] = [str(code) for code in fault.subcodes or []]
print(json.dumps(seen))
"""


class StockClient(RecordingControlTestCase):
    """zeep, from recording.wsdl, through a recording's whole life."""

    def test_zeep_creates_lists_configures_and_deletes_a_recording(self):
        credentials = self.root.credentials("operator")
        run = subprocess.run([sys.executable, "-c", ZEEP_LIFECYCLE, os.path.join(WSDL_DIR, "recording.wsdl"),
                              self.daemon.base_url + PATH, credentials.user, credentials.password],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        seen = json.loads(run.stdout)
        self.assertEqual(seen["capabilities"], {"DynamicRecordings": True, "DynamicTracks": False,
                                                "MaxRecordings": float(MAX_RECORDINGS), "MaxRecordingJobs": 0})
        self.assertRegex(seen["token"], r"^Recording_[0-9a-f]{8}$")
        self.assertEqual(seen["listed"], [[seen["token"], "Camera-7", "Loading bay"]])
        self.assertEqual(seen["configured"], ["Camera-8", "Gate"])
        self.assertEqual(seen["after_delete"], ["{http://www.onvif.org/ver10/error}InvalidArgVal",
                                                "{http://www.onvif.org/ver10/error}NoRecording"])


class Recordings(RecordingControlTestCase):

    def test_a_recording_made_is_listed_at_once_and_forgotten_once_deleted(self):
        token = self.create_recording()
        self.assertEqual(self.listed()[token], ("Camera-7", "Loading bay"))
        configured = self.ask(by_token("GetRecordingConfiguration", token))
        self.assertEqual(text_of(configured, "trc:RecordingConfiguration/tt:MaximumRetentionTime"), "PT0S")
        self.ask(set_configuration(token, source="Camera-9", content=""))
        self.assertEqual(self.listed()[token], ("Camera-9", ""))
        self.ask(by_token("DeleteRecording", token))
        self.assertEqual(sorted(self.listed()), self.stored)
        self.assertNotIn(token.encode(), self.configuration_text())

    def test_recordings_made_survive_a_restart_and_stored_ones_stay_as_they_were(self):
        before = self.listed()
        kept = self.create_recording(source="Camera-1", content="Front door, again")
        gone = self.create_recording()
        self.ask(by_token("DeleteRecording", gone))
        self.restart()
        self.assertEqual(self.listed(), dict(before, **{kept: ("Camera-1", "Front door, again")}))

    def test_configurations_the_device_does_not_take_are_refused_and_keep_nothing(self):
        token = self.create_recording()
        stored = self.configuration_text()
        cases = {
            "no configuration": trc("CreateRecording"),
            "no source": trc("CreateRecording", "<trc:RecordingConfiguration><tt:Content>x</tt:Content>"
                                                "<tt:MaximumRetentionTime>PT0S</tt:MaximumRetentionTime>"
                                                "</trc:RecordingConfiguration>"),
            "empty source id": create(source=""),
            "source id too long": create(source="s" * 65),
            "content too long": create(content="c" * 257),
            "a control character in the source id": create(source="Camera\x7f7"),
            "no retention": create(retention=None),
            "a retention the device does not keep": create(retention="PT1H"),
            "a retention that is no duration": create(retention="P1X"),
            "set: content too long": set_configuration(token, content="c" * 257),
            "set: a retention": set_configuration(token, retention="P1D"),
        }
        for case, body in cases.items():
            with self.subTest(case):
                self.assertFault(self.call(body), 400, BAD_CONFIGURATION)
        self.assertEqual(self.configuration_text(), stored)
        # The bounds themselves are taken, counted in characters.
        self.ask(set_configuration(token, source="é" * 64, content="ü" * 255 + "\n"))
        self.assertEqual(self.listed()[token], ("é" * 64, "ü" * 255 + "\n"))
        self.ask(set_configuration(token, retention="P0DT0H0M0.0S"))

    def test_unknown_recordings_are_unknown_to_every_change(self):
        for body in (by_token("DeleteRecording", "Recording_00000000"), trc("DeleteRecording"),
                     set_configuration("Recording_00000000"), by_token("DeleteRecording", "../recordings.conf"),
                     # Unknown comes before what is wrong with the configuration.
                     set_configuration("Recording_00000000", source="")):
            with self.subTest(body=body[60:120]):
                self.assertFault(self.call(body), 400, NO_RECORDING)

    def test_concurrent_creators_make_exactly_the_recordings_the_device_holds(self):
        room = MAX_RECORDINGS - len(self.stored)
        attempts = room + 10
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            answers = list(pool.map(lambda n: self.call(create(source=f"Camera-{n}")), range(attempts)))
        made = [a for a in answers if a.fault is None]
        self.assertEqual(len(made), room)
        for answer in answers:
            if answer.fault is not None:
                self.assertFault(answer, 500, MAX_RECORDINGS_FAULT)
        tokens = [text_of(a.body_element(), "trc:RecordingToken") for a in made]
        self.assertEqual(len(set(tokens)), room)
        self.assertEqual(sorted(self.listed()), sorted(tokens + self.stored))
        # Room again once one goes.
        self.ask(by_token("DeleteRecording", tokens[0]))
        self.create_recording()


class RecordingMedia(RecordingControlTestCase):
    """DeleteRecording removes the media folder the device made for the
    recording, and nothing else: no link is followed out of it."""

    def outside(self, name):
        """A file outside the device root, in the test's scratch folder."""
        path = os.path.join(self.root.scratch, name)
        with open(path, "w") as stream:
            stream.write("keep me")
        return path

    def test_the_recording_s_own_folder_goes_and_what_links_lead_to_stays(self):
        token = self.create_recording()
        other = self.create_recording()
        folder = self.root.host_path(f"{MEDIA_FOLDER}/{token}")
        os.makedirs(os.path.join(folder, "segments"))
        for name in ("0001.mkv", "segments/0002.mkv"):
            self.root.write(f"{MEDIA_FOLDER}/{token}/{name}", b"media")
        self.root.write(f"{MEDIA_FOLDER}/{other}/0001.mkv", b"other media")
        outside_file = self.outside("precious.txt")
        outside_folder = os.path.join(self.root.scratch, "precious-folder")
        os.makedirs(outside_folder)
        with open(os.path.join(outside_folder, "inside.txt"), "w") as stream:
            stream.write("keep me too")
        inside_file = self.root.host_path("/etc/ws/onvif/recordings.conf")
        os.symlink(outside_file, os.path.join(folder, "to-outside-file"))
        os.symlink(outside_folder, os.path.join(folder, "segments", "to-outside-folder"))
        os.symlink(inside_file, os.path.join(folder, "to-configuration"))

        self.ask(by_token("DeleteRecording", token))
        self.assertFalse(os.path.lexists(folder))
        self.assertTrue(os.path.exists(outside_file))
        self.assertEqual(os.listdir(outside_folder), ["inside.txt"])
        self.assertTrue(os.path.exists(inside_file))
        self.assertEqual(self.root.read(f"{MEDIA_FOLDER}/{other}/0001.mkv"), b"other media")

    def test_a_media_folder_that_is_a_link_out_of_the_root_is_left_alone(self):
        token = self.create_recording()
        target = os.path.join(self.root.scratch, "elsewhere")
        os.makedirs(os.path.join(target, token))
        with open(os.path.join(target, token, "segment.mkv"), "w") as stream:
            stream.write("not the device's")
        os.makedirs(os.path.dirname(self.root.host_path(MEDIA_FOLDER)), exist_ok=True)
        os.symlink(target, self.root.host_path(MEDIA_FOLDER))
        self.ask(by_token("DeleteRecording", token))
        self.assertEqual(os.listdir(os.path.join(target, token)), ["segment.mkv"])
        self.assertNotIn(token, self.listed())

    def test_a_stored_recording_s_file_stays(self):
        self.root.write("/var/recordings/kept.mp4", b"stored media")
        self.root.write(RECORDINGS_CONF, "[Stored]\nSource=Camera-1\nFile=/var/recordings/kept.mp4\n")
        self.ask(by_token("DeleteRecording", "Stored"))
        self.assertEqual(self.listed(), {})
        self.assertEqual(self.root.read("/var/recordings/kept.mp4"), b"stored media")


class Access(RecordingControlTestCase):
    """The default access policy: changes are ACTUATE."""

    def test_each_level_reaches_exactly_its_operations(self):
        token = self.create_recording()
        changes = [create(), set_configuration(token), by_token("DeleteRecording", "Recording_00000000")]
        for user, allowed in ((None, False), ("viewer", False), ("operator", True), ("admin", True)):
            for body in changes:
                with self.subTest(user=user, body=body[:60]):
                    answer = self.call(body, user)
                    if allowed:
                        self.assertTrue(answer.fault is None or "ter:NotAuthorized" not in answer.fault.chain(),
                                        answer.body)
                    else:
                        self.assertRefused(answer, user)
        # The one made first, and one by each level that may.
        self.assertEqual(len(self.listed()), len(self.stored) + 3)


def tev(operation, content=""):
    return f'<tev:{operation} xmlns:tev="{TEV}" xmlns:tt="{TT}">{content}</tev:{operation}>'


class Events(RecordingControlTestCase):
    """A pull point opened before the changes sees each change's event once."""

    def subscribe(self):
        answer = self.daemon.call(tev("CreatePullPointSubscription"), "viewer", path=EVENT_PATH)
        self.assertAnswered(answer)
        address = answer.body_element().findtext(f"{{{TEV}}}SubscriptionReference/{{{WSA}}}Address")
        return address[len(self.daemon.base_url):]

    def pull(self, path, timeout):
        answer = self.daemon.call(tev("PullMessages", f"<tev:Timeout>{timeout}</tev:Timeout>"
                                                      "<tev:MessageLimit>100</tev:MessageLimit>"), "viewer", path=path)
        self.assertAnswered(answer)
        found = []
        for holder in answer.body_element().findall(f"{{{WSNT}}}NotificationMessage"):
            message = holder.find(f"{{{WSNT}}}Message/{{{TT}}}Message")
            source = {i.get("Name"): i.get("Value") for i in message.findall(f"{{{TT}}}Source/{{{TT}}}SimpleItem")}
            found.append((holder.findtext(f"{{{WSNT}}}Topic").strip(), source.get("RecordingToken")))
        return found

    def config_events_until(self, path, wanted, seconds=30):
        """RecordingConfig events pulled until wanted is among them, then
        for a few seconds more, so that a second copy would be seen."""
        found = []
        deadline = time.monotonic() + seconds
        while not set(wanted) <= set(found) and time.monotonic() < deadline:
            found += [e for e in self.pull(path, "PT2S") if e[0].startswith("tns1:RecordingConfig/")]
        found += [e for e in self.pull(path, "PT3S") if e[0].startswith("tns1:RecordingConfig/")]
        return found

    def test_each_change_is_raised_once(self):
        path = self.subscribe()
        self.pull(path, "PT0S")
        token = self.create_recording()
        created = ("tns1:RecordingConfig/CreateRecording", token)
        self.assertEqual(self.config_events_until(path, [created]), [created])
        self.ask(set_configuration(token, source="Camera-8"))
        configured = ("tns1:RecordingConfig/RecordingConfiguration", token)
        self.assertEqual(self.config_events_until(path, [configured]), [configured])
        self.ask(by_token("DeleteRecording", token))
        deleted = ("tns1:RecordingConfig/DeleteRecording", token)
        self.assertEqual(self.config_events_until(path, [deleted]), [deleted])


if __name__ == "__main__":
    unittest.main()
