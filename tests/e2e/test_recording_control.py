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
import threading
import time
import unittest
from xml.sax.saxutils import escape as xml_escape

from device import Daemon, RECORDINGS_CONF, client
from recorder_stand_in import StandInRecorder, job_state
from service_case import WSDL_DIR, ServiceTestCase, wsdl_schema

TRC = "http://www.onvif.org/ver10/recording/wsdl"
TEV = "http://www.onvif.org/ver10/events/wsdl"
WSNT = "http://docs.oasis-open.org/wsn/b-2"
WSA = "http://www.w3.org/2005/08/addressing"
TT = client.TT
PATH = "/onvif/recording_service"
EVENT_PATH = "/onvif/event_service"
MEDIA_FOLDER = "/var/lib/ws/recordings"
SCHEMA = wsdl_schema("recording.xsd")
MAX_RECORDINGS = 64
MAX_JOBS = 32
TRV = "http://www.onvif.org/ver10/receiver/wsdl"
RECEIVER_PATH = "/onvif/receiver_service"
JOBS_CONF = "/etc/ws/onvif/recording_jobs.conf"
RECEIVER_TYPE = "http://www.onvif.org/ver10/schema/Receiver"
BAD_CONFIGURATION = ["env:Sender", "ter:InvalidArgVal", "ter:BadConfiguration"]
NO_RECORDING = ["env:Sender", "ter:InvalidArgVal", "ter:NoRecording"]
MAX_RECORDINGS_FAULT = ["env:Receiver", "ter:Action", "ter:MaxRecordings"]
NO_JOB = ["env:Sender", "ter:InvalidArgVal", "ter:NoRecordingJob"]
BAD_MODE = ["env:Sender", "ter:InvalidArgVal", "ter:BadMode"]
MAX_JOBS_FAULT = ["env:Receiver", "ter:Action", "ter:MaxRecordingJobs"]
CANNOT_DELETE_RECEIVER = ["env:Receiver", "ter:Action", "ter:CannotDeleteReceiver"]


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


def job_configuration(recording, mode="Idle", priority="1", receiver=None, auto=None, tracks=(("video", "VideoTrack"),),
                      source_type=None, sources=1):
    token_xml = ""
    if receiver is not None:
        type_xml = f' Type="{source_type}"' if source_type else ""
        token_xml = f"<tt:SourceToken{type_xml}><tt:Token>{xml_escape(receiver)}</tt:Token></tt:SourceToken>"
    auto_xml = f"<tt:AutoCreateReceiver>{auto}</tt:AutoCreateReceiver>" if auto is not None else ""
    tracks_xml = "".join(f"<tt:Tracks><tt:SourceTag>{xml_escape(tag)}</tt:SourceTag>"
                         f"<tt:Destination>{destination}</tt:Destination></tt:Tracks>" for tag, destination in tracks)
    source_xml = f"<tt:Source>{token_xml}{auto_xml}{tracks_xml}</tt:Source>" * sources
    priority_xml = f"<tt:Priority>{priority}</tt:Priority>" if priority is not None else ""
    return (f"<tt:RecordingToken>{xml_escape(recording)}</tt:RecordingToken><tt:Mode>{mode}</tt:Mode>"
            f"{priority_xml}{source_xml}")


def create_job(recording, **settings):
    return trc("CreateRecordingJob", f"<trc:JobConfiguration>{job_configuration(recording, **settings)}"
                                     "</trc:JobConfiguration>")


def set_job_configuration(token, recording, **settings):
    return trc("SetRecordingJobConfiguration",
               f"<trc:JobToken>{xml_escape(token)}</trc:JobToken>"
               f"<trc:JobConfiguration>{job_configuration(recording, **settings)}</trc:JobConfiguration>")


def by_job(operation, token):
    return trc(operation, f"<trc:JobToken>{xml_escape(token)}</trc:JobToken>")


def set_job_mode(token, mode):
    return trc("SetRecordingJobMode", f"<trc:JobToken>{xml_escape(token)}</trc:JobToken><trc:Mode>{mode}</trc:Mode>")


def trv(operation, content=""):
    return f'<trv:{operation} xmlns:trv="{TRV}" xmlns:tt="{TT}">{content}</trv:{operation}>'


def by_receiver(operation, token):
    return trv(operation, f"<trv:ReceiverToken>{xml_escape(token)}</trv:ReceiverToken>")


CREATE_RECEIVER = trv("CreateReceiver", "<trv:Configuration><tt:Mode>AutoConnect</tt:Mode>"
                                        "<tt:MediaUri>rtsp://192.0.2.10/live</tt:MediaUri><tt:StreamSetup>"
                                        "<tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>RTSP"
                                        "</tt:Protocol></tt:Transport></tt:StreamSetup></trv:Configuration>")


class RecordingControlTestCase(ServiceTestCase):

    service_path = PATH
    schema = SCHEMA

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

    def receiver_call(self, body, user="admin"):
        return self.daemon.call(body, user, path=RECEIVER_PATH)

    def create_receiver(self):
        answer = self.receiver_call(CREATE_RECEIVER)
        self.assertAnswered(answer)
        return answer.body_element().findtext(f"{{{TRV}}}Receiver/{{{TT}}}Token")

    def receivers(self):
        answer = self.receiver_call(trv("GetReceivers"))
        self.assertAnswered(answer)
        return [r.findtext(f"{{{TT}}}Token") for r in answer.body_element().findall(f"{{{TRV}}}Receivers")]

    def create_job(self, recording, **settings):
        answer = self.ask(create_job(recording, **settings))
        return text_of(answer, "trc:JobToken"), answer.find(f"{{{TRC}}}JobConfiguration")

    def jobs(self):
        items = self.ask(trc("GetRecordingJobs")).findall(f"{{{TRC}}}JobItem")
        return {text_of(i, "tt:JobToken"): (text_of(i, "tt:JobConfiguration/tt:RecordingToken"),
                                            text_of(i, "tt:JobConfiguration/tt:Mode"),
                                            text_of(i, "tt:JobConfiguration/tt:Source/tt:SourceToken/tt:Token"))
                for i in items}

    def job_state(self, token):
        state = self.ask(by_job("GetRecordingJobState", token)).find(f"{{{TRC}}}State")
        track = f"tt:Sources/tt:Tracks/tt:Track"
        return (text_of(state, "tt:State"), text_of(state, "tt:Sources/tt:State"),
                text_of(state, f"{track}/tt:State"), text_of(state, f"{track}/tt:Error"))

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


ZEEP_JOBS = r"""
import json, sys
import zeep
from zeep.wsse.username import UsernameToken

wsdl, url, user, password, recording, receiver = sys.argv[1:7]
client = zeep.Client(wsdl, wsse=UsernameToken(user, password, use_digest=True))
trc = client.create_service("{http://www.onvif.org/ver10/recording/wsdl}RecordingBinding", url)
seen = {}
created = trc.CreateRecordingJob(JobConfiguration={
    "RecordingToken": recording, "Mode": "Idle", "Priority": 2,
    "Source": [{"SourceToken": {"Token": receiver}, "Tracks": [{"SourceTag": "video", "Destination": "VideoTrack"}]}]})
token = created.JobToken
seen["created"] = [created.JobConfiguration.Mode, created.JobConfiguration.Source[0].SourceToken.Token]
seen["listed"] = [(j.JobToken, j.JobConfiguration.RecordingToken) for j in trc.GetRecordingJobs()]
trc.SetRecordingJobMode(JobToken=token, Mode="Active")
state = trc.GetRecordingJobState(JobToken=token)
seen["state"] = [state.State, state.Sources[0].State, state.Sources[0].Tracks.Track[0].State,
                 state.Sources[0].Tracks.Track[0].Error]
configured = trc.SetRecordingJobConfiguration(JobToken=token, JobConfiguration={
    "RecordingToken": recording, "Mode": "Idle", "Priority": 5, "Source": [{"SourceToken": {"Token": receiver}}]})
got = trc.GetRecordingJobConfiguration(JobToken=token)
seen["configured"] = [configured.Priority, got.Priority, got.Mode]
options = trc.GetRecordingOptions(RecordingToken=recording)
seen["spare"] = options.Job.Spare
trc.DeleteRecordingJob(JobToken=token)
seen["after_delete"] = len(trc.GetRecordingJobs())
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
                                                "MaxRecordings": float(MAX_RECORDINGS),
                                                "MaxRecordingJobs": MAX_JOBS})
        self.assertRegex(seen["token"], r"^Recording_[0-9a-f]{8}$")
        self.assertEqual(seen["listed"], [[seen["token"], "Camera-7", "Loading bay"]])
        self.assertEqual(seen["configured"], ["Camera-8", "Gate"])
        self.assertEqual(seen["after_delete"], ["{http://www.onvif.org/ver10/error}InvalidArgVal",
                                                "{http://www.onvif.org/ver10/error}NoRecording"])


    def test_zeep_runs_a_recording_job(self):
        recording = self.create_recording()
        receiver = self.create_receiver()
        credentials = self.root.credentials("operator")
        run = subprocess.run([sys.executable, "-c", ZEEP_JOBS, os.path.join(WSDL_DIR, "recording.wsdl"),
                              self.daemon.base_url + PATH, credentials.user, credentials.password, recording,
                              receiver], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        seen = json.loads(run.stdout)
        self.assertEqual(seen["created"], ["Idle", receiver])
        self.assertEqual([job[1] for job in seen["listed"]], [recording])
        self.assertEqual(seen["state"], ["Error", "Error", "Error", "No recorder runs on this device"])
        self.assertEqual(seen["configured"], [5, 5, "Idle"])
        self.assertEqual(seen["spare"], MAX_JOBS - 1)
        self.assertEqual(seen["after_delete"], 0)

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
            "a retention that is no duration": create(retention="P1X"),
            "a negative retention": create(retention="-PT1H"),
            "a retention in years": create(retention="P1Y"),
            "a retention in months": create(retention="P2M"),
            "a retention past the bound": create(retention="P100000D"),
            "seconds with two points": create(retention="PT1.2.3S"),
            "set: content too long": set_configuration(token, content="c" * 257),
            "set: a negative retention": set_configuration(token, retention="-P1D"),
        }
        for case, body in cases.items():
            with self.subTest(case):
                self.assertFault(self.call(body), 400, BAD_CONFIGURATION)
        self.assertEqual(self.configuration_text(), stored)
        # The bounds themselves are taken, counted in characters.
        self.ask(set_configuration(token, source="é" * 64, content="ü" * 255 + "\n"))
        self.assertEqual(self.listed()[token], ("é" * 64, "ü" * 255 + "\n"))
        self.ask(set_configuration(token, retention="P0DT0H0M0.0S"))

    def test_a_retention_is_kept_as_a_duration_the_recorder_reads_and_answered(self):
        token = self.create_recording(retention="PT1H")
        cases = [("PT1H", "PT1H"), ("PT90M", "PT1H30M"), ("P2DT3H4M5S", "P2DT3H4M5S"), ("PT86400S", "P1D"),
                 # A fraction never shortens a retention to none.
                 ("PT0.5S", "PT1S"), ("P0DT0H0M0.0S", "PT0S"), ("PT4294967295S", "P49710DT6H28M15S")]
        for given, kept in cases:
            with self.subTest(given):
                self.ask(set_configuration(token, retention=given))
                self.assertIn(f"[{token}]\nSource=Camera-7\nDescription=Loading bay\n"
                              f"MaximumRetentionTime={kept}\n".encode(), self.configuration_text())
                configured = self.ask(by_token("GetRecordingConfiguration", token))
                self.assertEqual(text_of(configured, "trc:RecordingConfiguration/tt:MaximumRetentionTime"), kept)
        made = self.create_recording(retention="P7D")
        self.restart()
        items = self.ask(trc("GetRecordings")).findall(f"{{{TRC}}}RecordingItem")
        retention = {text_of(i, "tt:RecordingToken"): text_of(i, "tt:Configuration/tt:MaximumRetentionTime")
                     for i in items}
        self.assertEqual(retention[made], "P7D")
        self.assertEqual(retention[token], "P49710DT6H28M15S")
        # A stored recording without one is kept until it is removed.
        self.assertEqual({retention[t] for t in self.stored}, {"PT0S"})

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


class Jobs(RecordingControlTestCase):
    """Recording jobs kept in the jobs file: what a job may be, its state
    while no recorder runs, the receivers it makes and holds, the bound."""

    def setUp(self):
        super().setUp()
        self.recording = self.create_recording()
        self.receiver = self.create_receiver()

    def jobs_text(self):
        path = self.root.host_path(JOBS_CONF)
        return open(path, "rb").read() if os.path.exists(path) else b""

    def test_a_job_s_configuration_state_and_mode(self):
        token, answered = self.create_job(self.recording, receiver=self.receiver)
        self.assertRegex(token, r"^RecordingJob_[0-9a-f]{8}$")
        self.assertEqual(text_of(answered, "tt:Source/tt:SourceToken/tt:Token"), self.receiver)
        self.assertEqual(answered.find(f"{{{TT}}}Source/{{{TT}}}SourceToken").get("Type"), RECEIVER_TYPE)
        self.assertIsNone(answered.find(f"{{{TT}}}Source/{{{TT}}}AutoCreateReceiver"))
        self.assertEqual(self.jobs(), {token: (self.recording, "Idle", self.receiver)})
        self.assertEqual(self.job_state(token), ("Idle", "Idle", "Idle", None))
        self.ask(set_job_mode(token, "Active"))
        # No recorder runs, so an Active job cannot record: Error, saying why.
        self.assertEqual(self.job_state(token), ("Error", "Error", "Error", "No recorder runs on this device"))
        configuration = self.ask(by_job("GetRecordingJobConfiguration", token))
        self.assertEqual(text_of(configuration, "trc:JobConfiguration/tt:Mode"), "Active")
        options = self.ask(by_token("GetRecordingOptions", self.recording)).find(f"{{{TRC}}}Options")
        self.assertEqual(options.find(f"{{{TRC}}}Job").get("Spare"), str(MAX_JOBS - 1))
        self.assertEqual(dict(options.find(f"{{{TRC}}}Track").attrib), {})
        self.restart()
        self.assertEqual(self.jobs(), {token: (self.recording, "Active", self.receiver)})
        self.assertEqual(self.job_state(token)[0], "Error")
        self.ask(by_job("DeleteRecordingJob", token))
        self.assertEqual(self.jobs(), {})

    def test_configurations_the_device_does_not_take_are_refused_and_keep_nothing(self):
        token, _ = self.create_job(self.recording, receiver=self.receiver)
        stored = self.jobs_text()
        receivers = self.receivers()
        r = self.recording
        cases = {
            "no configuration": (trc("CreateRecordingJob"), BAD_CONFIGURATION),
            "an unknown recording": (create_job("Recording_00000000", receiver=self.receiver), NO_RECORDING),
            "no source": (create_job(r, sources=0), BAD_CONFIGURATION),
            "two sources": (create_job(r, receiver=self.receiver, sources=2), BAD_CONFIGURATION),
            "neither a receiver nor AutoCreateReceiver": (create_job(r, auto="false"), BAD_CONFIGURATION),
            "an unknown receiver": (create_job(r, receiver="Receiver_00000000"), BAD_CONFIGURATION),
            "a source that is no receiver": (create_job(r, receiver=self.receiver,
                                                        source_type="http://www.onvif.org/ver10/schema/Profile"),
                                             BAD_CONFIGURATION),
            "another destination": (create_job(r, receiver=self.receiver, tracks=(("video", "AudioTrack"),)),
                                    BAD_CONFIGURATION),
            "two tracks": (create_job(r, receiver=self.receiver, tracks=(("a", "VideoTrack"), ("b", "VideoTrack"))),
                           BAD_CONFIGURATION),
            "a source tag too long": (create_job(r, receiver=self.receiver, tracks=(("t" * 65, "VideoTrack"),)),
                                      BAD_CONFIGURATION),
            "another mode": (create_job(r, receiver=self.receiver, mode="Paused"), BAD_CONFIGURATION),
            "a negative priority": (create_job(r, receiver=self.receiver, priority="-1"), BAD_CONFIGURATION),
            "no priority": (create_job(r, receiver=self.receiver, priority=None), BAD_CONFIGURATION),
            # Checked before a receiver is made for it.
            "auto, another mode": (create_job(r, auto="true", mode="Paused"), BAD_CONFIGURATION),
            "set: another recording": (set_job_configuration(token, "Recording-1", receiver=self.receiver),
                                       BAD_CONFIGURATION),
            "set: an unknown receiver": (set_job_configuration(token, r, receiver="Receiver_00000000"),
                                         BAD_CONFIGURATION),
            "set: an unknown job": (set_job_configuration("RecordingJob_00000000", r, receiver=self.receiver),
                                    NO_JOB),
            "mode: another": (set_job_mode(token, "Paused"), BAD_MODE),
            "mode: none": (trc("SetRecordingJobMode", f"<trc:JobToken>{token}</trc:JobToken>"), BAD_MODE),
            "mode: an unknown job": (set_job_mode("RecordingJob_00000000", "Active"), NO_JOB),
        }
        for operation in ("GetRecordingJobConfiguration", "GetRecordingJobState", "DeleteRecordingJob"):
            cases[f"{operation}: an unknown job"] = (by_job(operation, "RecordingJob_00000000"), NO_JOB)
            cases[f"{operation}: no job"] = (trc(operation), NO_JOB)
        for case, (body, chain) in cases.items():
            with self.subTest(case):
                answer = self.call(body)
                self.assertFault(answer, 400, chain)
        self.assertEqual(self.jobs_text(), stored)
        self.assertEqual(self.receivers(), receivers)
        self.assertFault(self.call(by_token("GetRecordingOptions", "Recording_00000000")), 400, NO_RECORDING)

    def test_a_job_s_own_receiver_is_made_held_and_removed_with_it(self):
        token, answered = self.create_job(self.recording, auto="true", tracks=())
        made = text_of(answered, "tt:Source/tt:SourceToken/tt:Token")
        self.assertIn(made, self.receivers())
        self.assertEqual(text_of(answered, "tt:Source/tt:Tracks/tt:Destination"), "VideoTrack")
        state = self.receiver_call(by_receiver("GetReceiverState", made)).body_element()
        self.assertEqual(state.findtext(f"{{{TRV}}}ReceiverState/{{{TT}}}AutoCreated"), "true")
        for receiver in (made, self.receiver):
            other, _ = self.create_job(self.recording, receiver=receiver)
            self.assertFault(self.receiver_call(by_receiver("DeleteReceiver", receiver)), 500,
                             CANNOT_DELETE_RECEIVER)
            self.ask(by_job("DeleteRecordingJob", other))
        # Asked again, the job keeps the receiver it made.
        kept = self.ask(set_job_configuration(token, self.recording, auto="true", mode="Active"))
        self.assertEqual(text_of(kept, "trc:JobConfiguration/tt:Source/tt:SourceToken/tt:Token"), made)
        # Given another, the one it made goes.
        self.ask(set_job_configuration(token, self.recording, receiver=self.receiver))
        self.assertEqual(self.receivers(), [self.receiver])
        self.ask(set_job_configuration(token, self.recording, auto="true"))
        self.assertEqual(len(self.receivers()), 2)
        self.ask(by_job("DeleteRecordingJob", token))
        self.assertEqual(self.receivers(), [self.receiver])
        # Unused, a receiver can be deleted again.
        self.assertAnswered(self.receiver_call(by_receiver("DeleteReceiver", self.receiver)))

    def test_a_recording_deleted_takes_its_jobs_and_their_own_receivers(self):
        other = self.create_recording()
        self.create_job(self.recording, receiver=self.receiver)
        self.create_job(self.recording, auto="true")
        kept, _ = self.create_job(other, receiver=self.receiver)
        self.ask(by_token("DeleteRecording", self.recording))
        self.assertEqual(self.jobs(), {kept: (other, "Idle", self.receiver)})
        self.assertEqual(self.receivers(), [self.receiver])

    def test_concurrent_creators_make_exactly_the_jobs_the_device_holds(self):
        attempts = MAX_JOBS + 8
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            answers = list(pool.map(lambda n: self.call(create_job(self.recording, auto="true")), range(attempts)))
        made = [a for a in answers if a.fault is None]
        self.assertEqual(len(made), MAX_JOBS)
        for answer in answers:
            if answer.fault is not None:
                self.assertFault(answer, 500, MAX_JOBS_FAULT)
        tokens = {text_of(a.body_element(), "trc:JobToken") for a in made}
        self.assertEqual(set(self.jobs()), tokens)
        # No receiver is left of the jobs refused.
        self.assertEqual(len(self.receivers()), MAX_JOBS + 1)

class RecorderState(RecordingControlTestCase):
    """GetRecordingJobState tells what the recorder publishes while it runs
    (its lock held), and that none runs when none does, whatever its state
    file still says."""

    def setUp(self):
        super().setUp()
        self.recording = self.create_recording()
        self.receiver = self.create_receiver()
        self.job, _ = self.create_job(self.recording, receiver=self.receiver, mode="Active")
        self.recorder = StandInRecorder(self.root)
        self.addCleanup(self.recorder.stop)

    def publish(self, state, **keys):
        self.recorder.publish({self.job: job_state(state, self.recording, self.receiver, **keys)})

    def test_a_job_s_state_is_the_one_the_running_recorder_publishes(self):
        no_recorder = ("Error", "Error", "Error", "No recorder runs on this device")
        self.assertEqual(self.job_state(self.job), no_recorder)
        self.recorder.start()
        # Not taken up yet: nothing records.
        self.assertEqual(self.job_state(self.job), ("Idle", "Idle", "Idle", None))
        cases = {
            "recording": ({"state": "Active", "receiver_state": "Connected"}, ("Active", "Active", "Active", None)),
            "failing, with its reason": ({"state": "Error", "error": "camera refused the login"},
                                         ("Error", "Error", "Error", "camera refused the login")),
            "failing without a reason": ({"state": "Error"},
                                         ("Error", "Error", "Error", "The recorder gives no reason")),
            "idle": ({"state": "Idle"}, ("Idle", "Idle", "Idle", None)),
            "a state of no meaning": ({"state": "Paused"},
                                      ("Error", "Error", "Error", "The recorder tells a state of no meaning")),
        }
        for case, (published, expected) in cases.items():
            with self.subTest(case):
                self.publish(**published)
                self.assertEqual(self.job_state(self.job), expected)
        # Another job's state is not this one's.
        self.recorder.publish({"RecordingJob_00000000": job_state("Active", self.recording, self.receiver)})
        self.assertEqual(self.job_state(self.job), ("Idle", "Idle", "Idle", None))
        # The recorder gone, its file is stale.
        self.publish("Active")
        self.recorder.stop()
        self.assertEqual(self.job_state(self.job), no_recorder)
        # An Idle job is Idle, recorder or none.
        self.ask(set_job_mode(self.job, "Idle"))
        self.assertEqual(self.job_state(self.job), ("Idle", "Idle", "Idle", None))

    def test_a_state_file_that_does_not_read_is_an_error_of_active_jobs_and_nothing_worse(self):
        idle, _ = self.create_job(self.recording, receiver=self.receiver)
        self.recorder.start()
        self.recorder.publish_text("[RecordingJob_\nState=Active\n\x00garbage")
        self.assertEqual(self.job_state(self.job), ("Error", "Error", "Error", "The recorder's state cannot be read"))
        self.assertEqual(self.job_state(idle), ("Idle", "Idle", "Idle", None))
        # Written again, it is read again.
        self.publish("Active")
        self.assertEqual(self.job_state(self.job), ("Active", "Active", "Active", None))


class RacingChanges(RecordingControlTestCase):
    """A job is never left naming a recording or a receiver that has gone,
    however its making races their deletion: each pair of requests is sent
    at once, round after round."""

    rounds = 25

    def race(self, *requests):
        """The answers to (body, path) requests sent together."""
        start = threading.Barrier(len(requests))

        def send(body, path):
            start.wait()
            return self.daemon.call(body, "admin", path=path)

        with concurrent.futures.ThreadPoolExecutor(max_workers=len(requests)) as pool:
            return [f.result() for f in [pool.submit(send, *r) for r in requests]]

    def test_a_job_made_while_its_recording_is_deleted_goes_with_it(self):
        for _ in range(self.rounds):
            recording = self.create_recording()
            made, deleted = self.race((create_job(recording, auto="true"), PATH),
                                      (by_token("DeleteRecording", recording), PATH))
            self.assertAnswered(deleted)
            if made.fault is not None:
                self.assertFault(made, 400, NO_RECORDING)
        # Every job went with its recording, and the receivers they made.
        self.assertEqual(self.jobs(), {})
        self.assertEqual(self.receivers(), [])

    def test_a_receiver_deleted_while_a_job_is_made_for_it_is_never_named(self):
        recording = self.create_recording()
        for _ in range(self.rounds):
            receiver = self.create_receiver()
            made, deleted = self.race((create_job(recording, receiver=receiver), PATH),
                                      (by_receiver("DeleteReceiver", receiver), RECEIVER_PATH))
            # One of them wins: a job for it, or its deletion.
            if made.fault is None:
                self.assertFault(deleted, 500, CANNOT_DELETE_RECEIVER)
            else:
                self.assertFault(made, 400, BAD_CONFIGURATION)
                self.assertAnswered(deleted)
        receivers = set(self.receivers())
        for job, (_, _, receiver) in self.jobs().items():
            self.assertIn(receiver, receivers, job)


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
    """The default access policy: reads are READ_MEDIA, changes ACTUATE."""

    def test_each_level_reaches_exactly_its_operations(self):
        token = self.create_recording()
        job, _ = self.create_job(token, receiver=self.create_receiver())
        reads = [trc("GetRecordingJobs"), by_job("GetRecordingJobConfiguration", job),
                 by_job("GetRecordingJobState", job), by_token("GetRecordingOptions", token)]
        changes = [create(), set_configuration(token), by_token("DeleteRecording", "Recording_00000000"),
                   create_job(token, auto="true"), set_job_mode(job, "Idle"),
                   set_job_configuration(job, token, auto="true"), by_job("DeleteRecordingJob", "RecordingJob_0")]
        allowed = {None: 0, "viewer": len(reads), "operator": len(reads) + len(changes),
                   "admin": len(reads) + len(changes)}
        for user, count in allowed.items():
            for index, body in enumerate(reads + changes):
                with self.subTest(user=user, body=body[:60]):
                    answer = self.call(body, user)
                    if index < count:
                        self.assertTrue(answer.fault is None or "ter:NotAuthorized" not in answer.fault.chain(),
                                        answer.body)
                    else:
                        self.assertRefused(answer, user)
        # The one made first, and one by each level that may.
        self.assertEqual(len(self.listed()), len(self.stored) + 3)
        self.assertEqual(len(self.jobs()), 3)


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
            data = {i.get("Name"): i.get("Value") for i in message.findall(f"{{{TT}}}Data/{{{TT}}}SimpleItem")}
            if "RecordingJobToken" in source:
                found.append((holder.findtext(f"{{{WSNT}}}Topic").strip(), source["RecordingJobToken"],
                              message.get("PropertyOperation"), data.get("State")))
            else:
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
        # The retention alone is a change of its configuration too.
        self.ask(set_configuration(token, source="Camera-8", retention="P1D"))
        self.assertEqual(self.config_events_until(path, [configured]), [configured])
        self.ask(by_token("DeleteRecording", token))
        deleted = ("tns1:RecordingConfig/DeleteRecording", token)
        self.assertEqual(self.config_events_until(path, [deleted]), [deleted])

    def test_a_job_s_state_is_raised_when_it_changes(self):
        recording = self.create_recording()
        receiver = self.create_receiver()
        path = self.subscribe()
        self.pull(path, "PT0S")
        job, _ = self.create_job(recording, receiver=receiver)
        self.ask(set_job_mode(job, "Active"))
        # No change of state, no event.
        self.ask(set_job_mode(job, "Active"))
        self.ask(set_job_mode(job, "Idle"))
        self.ask(by_job("DeleteRecordingJob", job))
        topic = "tns1:RecordingConfig/JobState"
        wanted = [(topic, job, "Changed", "Idle"), (topic, job, "Changed", "Error"),
                  (topic, job, "Changed", "Idle"), (topic, job, "Deleted", "Idle")]
        found = [e for e in self.config_events_until(path, wanted) if e[0] == topic]
        self.assertEqual(found, wanted)
        # A pull point opened later starts with the states held: none now.
        later = self.subscribe()
        self.assertEqual([e for e in self.pull(later, "PT0S") if e[0] == topic], [])


if __name__ == "__main__":
    unittest.main()
