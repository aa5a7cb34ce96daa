"""The receiver service wsd serves itself: receivers created, configured and
deleted by clients, kept in the device root across a restart, their camera
credentials kept in a private file and never answered or logged; the URI and
stream setup checked; the bound of receivers held under concurrent creators;
who may do what; answers valid against the receiver schema."""

import concurrent.futures
import json
import os
import stat
import subprocess
import sys
import unittest
from xml.sax.saxutils import escape as xml_escape

from device import Daemon, client
from recorder_stand_in import StandInRecorder, job_state
from service_case import WSDL_DIR, ServiceTestCase, wsdl_schema

TRV = "http://www.onvif.org/ver10/receiver/wsdl"
TT = client.TT
TDS = "http://www.onvif.org/ver10/device/wsdl"
PATH = "/onvif/receiver_service"
RECEIVERS_CONF = "/etc/ws/onvif/receivers.conf"
SCHEMA = wsdl_schema("receiver.xsd")
SUPPORTED_RECEIVERS = 128
MAXIMUM_URI_LENGTH = 1024
CAMERA_PASSWORD = "cam-Pa55word"
CAMERA_URI = f"rtsp://camuser:{CAMERA_PASSWORD}@192.0.2.10:8554/live?profile=1"
SHOWN_URI = "rtsp://192.0.2.10:8554/live?profile=1"
BAD_CONFIGURATION = ["env:Sender", "ter:InvalidArgVal", "ter:BadConfiguration"]
UNKNOWN_TOKEN = ["env:Sender", "ter:InvalidArgVal", "ter:UnknownToken"]
MAX_RECEIVERS = ["env:Receiver", "ter:Action", "ter:MaxReceivers"]


def trv(operation, content=""):
    return f'<trv:{operation} xmlns:trv="{TRV}" xmlns:tt="{TT}">{content}</trv:{operation}>'


def configuration(uri=CAMERA_URI, mode="AutoConnect", stream="RTP-Unicast", protocol="RTSP", tunnel=None):
    tunnel_xml = f"<tt:Tunnel><tt:Protocol>{tunnel}</tt:Protocol></tt:Tunnel>" if tunnel else ""
    return (f"<tt:Mode>{mode}</tt:Mode><tt:MediaUri>{xml_escape(uri)}</tt:MediaUri>"
            f"<tt:StreamSetup><tt:Stream>{stream}</tt:Stream>"
            f"<tt:Transport><tt:Protocol>{protocol}</tt:Protocol>{tunnel_xml}</tt:Transport></tt:StreamSetup>")


def create(**settings):
    return trv("CreateReceiver", f"<trv:Configuration>{configuration(**settings)}</trv:Configuration>")


def configure(token, **settings):
    return trv("ConfigureReceiver", f"<trv:ReceiverToken>{xml_escape(token)}</trv:ReceiverToken>"
                                    f"<trv:Configuration>{configuration(**settings)}</trv:Configuration>")


def by_token(operation, token):
    return trv(operation, f"<trv:ReceiverToken>{xml_escape(token)}</trv:ReceiverToken>")


def set_mode(token, mode):
    return trv("SetReceiverMode", f"<trv:ReceiverToken>{xml_escape(token)}</trv:ReceiverToken>"
                                  f"<trv:Mode>{mode}</trv:Mode>")


def text_of(element, path):
    return element.findtext(path, namespaces={"tt": TT, "trv": TRV})


class ReceiversTestCase(ServiceTestCase):

    service_path = PATH
    schema = SCHEMA

    def create_receiver(self, **settings):
        return text_of(self.ask(create(**settings)), "trv:Receiver/tt:Token")

    def receiver(self, token):
        return self.ask(by_token("GetReceiver", token)).find(f"{{{TRV}}}Receiver")

    def restart(self):
        self.stop_daemon()
        self.daemon = Daemon(self.root)
        self.daemon.start()

    def assertNoCameraSecret(self, text):
        self.assertNotIn(CAMERA_PASSWORD, text)
        self.assertNotIn("camuser", text)


ZEEP_LIFECYCLE = r"""
import json, sys
import zeep
from zeep.wsse.username import UsernameToken

wsdl, url, user, password, uri = sys.argv[1:6]
client = zeep.Client(wsdl, wsse=UsernameToken(user, password, use_digest=True))
trv = client.create_service("{http://www.onvif.org/ver10/receiver/wsdl}ReceiverBinding", url)
seen = {}
capabilities = trv.GetServiceCapabilities()
seen["capabilities"] = {name: capabilities[name] for name in
                        ("RTP_Multicast", "RTP_TCP", "RTP_RTSP_TCP", "SupportedReceivers", "MaximumRTSPURILength")}
setup = {"Stream": "RTP-Unicast", "Transport": {"Protocol": "RTSP"}}
created = trv.CreateReceiver(Configuration={"Mode": "AutoConnect", "MediaUri": uri, "StreamSetup": setup})
token = created.Token
seen["created"] = created.Configuration.MediaUri
seen["listed"] = [(r.Token, r.Configuration.MediaUri, r.Configuration.Mode) for r in trv.GetReceivers()]
state = trv.GetReceiverState(ReceiverToken=token)
seen["state"] = [state.State, state.AutoCreated]
trv.ConfigureReceiver(ReceiverToken=token, Configuration={
    "Mode": "NeverConnect", "MediaUri": "rtsp://other.example/stream",
    "StreamSetup": {"Stream": "RTP-Unicast", "Transport": {"Protocol": "UDP"}}})
trv.SetReceiverMode(ReceiverToken=token, Mode="AlwaysConnect")
got = trv.GetReceiver(ReceiverToken=token)
seen["configured"] = [got.Configuration.Mode, got.Configuration.MediaUri,
                      got.Configuration.StreamSetup.Transport.Protocol]
trv.DeleteReceiver(ReceiverToken=token)
try:
    trv.GetReceiver(ReceiverToken=token)
    seen["after_delete"] = "found"
except zeep.exceptions.Fault as fault:
    seen["after_delete"] = [str(code) for code in fault.subcodes or []]
seen["token"] = token
print(json.dumps(seen))
"""


class StockClient(ReceiversTestCase):
    """zeep, from receiver.wsdl, through a receiver's whole life."""

    def test_zeep_creates_lists_configures_and_deletes_a_receiver(self):
        credentials = self.root.credentials("operator")
        run = subprocess.run([sys.executable, "-c", ZEEP_LIFECYCLE, os.path.join(WSDL_DIR, "receiver.wsdl"),
                              self.daemon.base_url + PATH, credentials.user, credentials.password, CAMERA_URI],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        seen = json.loads(run.stdout)
        self.assertEqual(seen["capabilities"], {"RTP_Multicast": False, "RTP_TCP": False, "RTP_RTSP_TCP": True,
                                                "SupportedReceivers": SUPPORTED_RECEIVERS,
                                                "MaximumRTSPURILength": MAXIMUM_URI_LENGTH})
        self.assertEqual(seen["created"], SHOWN_URI)
        self.assertEqual(seen["listed"], [[seen["token"], SHOWN_URI, "AutoConnect"]])
        self.assertEqual(seen["state"], ["NotConnected", False])
        self.assertEqual(seen["configured"], ["AlwaysConnect", "rtsp://other.example/stream", "UDP"])
        self.assertEqual(seen["after_delete"], ["{http://www.onvif.org/ver10/error}InvalidArgVal",
                                                "{http://www.onvif.org/ver10/error}UnknownToken"])
        self.assertNoCameraSecret(run.stdout)


class Receivers(ReceiversTestCase):

    def test_every_answer_is_valid_and_none_carries_the_camera_credentials(self):
        capabilities = self.ask(trv("GetServiceCapabilities"), user=None).find(f"{{{TRV}}}Capabilities")
        self.assertEqual(capabilities.get("SupportedReceivers"), str(SUPPORTED_RECEIVERS))
        self.assertEqual(capabilities.get("MaximumRTSPURILength"), str(MAXIMUM_URI_LENGTH))
        self.assertEqual([capabilities.get(name) for name in ("RTP_Multicast", "RTP_TCP", "RTP_RTSP_TCP")],
                         ["false", "false", "true"])

        answers = []
        created = self.call(create())
        self.assertAnswered(created)
        answers.append(created)
        token = text_of(created.body_element(), "trv:Receiver/tt:Token")
        for body in (trv("GetReceivers"), by_token("GetReceiver", token), by_token("GetReceiverState", token),
                     configure(token, uri=CAMERA_URI, protocol="HTTP"), set_mode(token, "NeverConnect"),
                     trv("GetReceivers"), by_token("DeleteReceiver", token)):
            with self.subTest(body=body[:60]):
                answer = self.call(body)
                self.assertAnswered(answer)
                self.assertValid(answer)
                answers.append(answer)
        for answer in answers:
            self.assertNoCameraSecret(answer.body.decode())
        receiver = created.body_element().find(f"{{{TRV}}}Receiver")
        self.assertEqual(text_of(receiver, "tt:Configuration/tt:MediaUri"), SHOWN_URI)
        self.assertEqual(text_of(receiver, "tt:Configuration/tt:Mode"), "AutoConnect")
        self.assertEqual(text_of(receiver, "tt:Configuration/tt:StreamSetup/tt:Transport/tt:Protocol"), "RTSP")
        self.assertNoCameraSecret(self.daemon.stderr_text())

    def test_receivers_and_their_credentials_survive_a_restart_in_a_private_file(self):
        kept = self.create_receiver()
        other = self.create_receiver(uri="rtsp://198.51.100.4/cam", mode="NeverConnect", protocol="UDP")
        self.ask(by_token("DeleteReceiver", other))
        path = self.root.host_path(RECEIVERS_CONF)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        stored = self.root.read(RECEIVERS_CONF)
        stored = stored.decode() if isinstance(stored, bytes) else stored
        self.assertIn(f"Password={CAMERA_PASSWORD}", stored)
        self.assertNotIn(f"camuser:{CAMERA_PASSWORD}", stored)

        self.restart()
        listed = self.ask(trv("GetReceivers")).findall(f"{{{TRV}}}Receivers")
        self.assertEqual([text_of(r, "tt:Token") for r in listed], [kept])
        self.assertEqual(text_of(self.receiver(kept), "tt:Configuration/tt:MediaUri"), SHOWN_URI)
        state = self.ask(by_token("GetReceiverState", kept))
        self.assertEqual([text_of(state, "trv:ReceiverState/tt:State"),
                          text_of(state, "trv:ReceiverState/tt:AutoCreated")], ["NotConnected", "false"])

    def test_a_new_configuration_replaces_the_old_credentials_included(self):
        token = self.create_receiver()
        self.ask(configure(token, uri="rtsp://203.0.113.9/other"))
        stored = self.root.read(RECEIVERS_CONF)
        stored = stored.decode() if isinstance(stored, bytes) else stored
        self.assertNotIn(CAMERA_PASSWORD, stored)
        self.assertEqual(text_of(self.receiver(token), "tt:Configuration/tt:MediaUri"), "rtsp://203.0.113.9/other")


class Refusals(ReceiversTestCase):

    def test_configurations_the_device_does_not_take_are_bad_configurations_and_keep_nothing(self):
        token = self.create_receiver(uri="rtsp://192.0.2.1/kept")
        before = self.root.read(RECEIVERS_CONF)
        longest = "rtsp://cam/" + "a" * (MAXIMUM_URI_LENGTH - len("rtsp://cam/"))
        self.assertAnswered(self.call(configure(token, uri=longest)))
        self.ask(configure(token, uri="rtsp://192.0.2.1/kept"))
        refused = {
            "too long": dict(uri=longest + "a"),
            "http": dict(uri="http://cam/stream"),
            "no host": dict(uri="rtsp:///stream"),
            "blank": dict(uri="rtsp://cam/a b"),
            "line break": dict(uri="rtsp://cam/a\nb"),
            "bad port": dict(uri="rtsp://cam:99999/x"),
            "bad escape in password": dict(uri=f"rtsp://camuser:{CAMERA_PASSWORD}%zz@cam/x"),
            "unknown mode": dict(mode="Unknown"),
            "multicast": dict(stream="RTP-Multicast", protocol="UDP"),
            "RTP over TCP": dict(protocol="TCP"),
            "tunnel": dict(tunnel="HTTP"),
            "rtsps over HTTP": dict(uri="rtsps://cam/x", protocol="HTTP"),
        }
        for name, settings in refused.items():
            for body in (create(**settings), configure(token, **settings)):
                with self.subTest(name, operation=body[5:25]):
                    answer = self.call(body)
                    self.assertFault(answer, 400, BAD_CONFIGURATION)
                    self.assertNoCameraSecret(answer.body.decode())
        self.assertEqual(self.root.read(RECEIVERS_CONF), before)
        self.assertEqual(len(self.ask(trv("GetReceivers")).findall(f"{{{TRV}}}Receivers")), 1)
        self.assertNoCameraSecret(self.daemon.stderr_text())

    def test_missing_members_and_values_outside_the_schema_are_refused(self):
        cases = [
            (trv("CreateReceiver"), BAD_CONFIGURATION),
            (trv("CreateReceiver", "<trv:Configuration><tt:Mode>AutoConnect</tt:Mode></trv:Configuration>"),
             BAD_CONFIGURATION),
            (trv("CreateReceiver", "<trv:Configuration><tt:Mode>AutoConnect</tt:Mode>"
                                   "<tt:MediaUri>rtsp://cam/x</tt:MediaUri></trv:Configuration>"), BAD_CONFIGURATION),
            (create(stream="RTP-Broadcast"), None),
            (create(protocol="SCTP"), None),
            (create(mode="Sometimes"), None),
            (set_mode("Receiver_00000000", "Sometimes"), None),
        ]
        for body, chain in cases:
            with self.subTest(body=body[:90]):
                answer = self.call(body)
                if chain is None:
                    self.assertSenderFault(answer)
                else:
                    self.assertFault(answer, 400, chain)
        self.assertEqual(self.ask(trv("GetReceivers")).findall(f"{{{TRV}}}Receivers"), [])

    def test_unknown_tokens_are_unknown_to_every_operation(self):
        self.create_receiver()
        for token in ("Receiver_00000000", "", "no]such", "x" * 65):
            for body in (by_token("GetReceiver", token), by_token("GetReceiverState", token),
                         by_token("DeleteReceiver", token), set_mode(token, "NeverConnect"),
                         configure(token, uri="rtsp://cam/x"), trv("GetReceiver")):
                with self.subTest(token=token[:10], body=body[:40]):
                    self.assertFault(self.call(body), 400, UNKNOWN_TOKEN)

    def test_concurrent_creators_make_exactly_the_supported_number_of_receivers(self):
        attempts = SUPPORTED_RECEIVERS + 12
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            answers = list(pool.map(lambda n: self.call(create(uri=f"rtsp://192.0.2.1/cam{n}")), range(attempts)))
        made = [a for a in answers if a.fault is None]
        self.assertEqual(len(made), SUPPORTED_RECEIVERS)
        for answer in answers:
            if answer.fault is not None:
                self.assertFault(answer, 500, MAX_RECEIVERS)
        tokens = [text_of(a.body_element(), "trv:Receiver/tt:Token") for a in made]
        self.assertEqual(len(set(tokens)), SUPPORTED_RECEIVERS)
        listed = self.ask(trv("GetReceivers")).findall(f"{{{TRV}}}Receivers")
        self.assertEqual(sorted(text_of(r, "tt:Token") for r in listed), sorted(tokens))
        # Room again once one goes.
        self.ask(by_token("DeleteReceiver", tokens[0]))
        self.create_receiver()


class ReceiverState(ReceiversTestCase):
    """GetReceiverState tells what the running recorder publishes of the
    jobs pulling from a receiver; no recorder connects any."""

    def state(self, token):
        answer = self.ask(by_token("GetReceiverState", token)).find(f"{{{TRV}}}ReceiverState")
        return text_of(answer, "tt:State"), text_of(answer, "tt:AutoCreated")

    def test_a_receiver_s_state_is_the_most_connected_of_its_jobs(self):
        token = self.create_receiver()
        other = self.create_receiver()
        recorder = StandInRecorder(self.root)
        self.addCleanup(recorder.stop)
        self.assertEqual(self.state(token), ("NotConnected", "false"))
        recorder.start()
        cases = {
            "none published": ([], "NotConnected"),
            "connecting": (["Connecting"], "Connecting"),
            "connected": (["Connected"], "Connected"),
            "two jobs, one connecting": (["NotConnected", "Connecting"], "Connecting"),
            "two jobs, one connected": (["Connecting", "Connected"], "Connected"),
            "a state of no meaning": (["Half"], "NotConnected"),
        }
        for case, (states, expected) in cases.items():
            with self.subTest(case):
                jobs = {f"RecordingJob_0000000{n}": job_state("Active", "Recording_00000000", token, receiver_state)
                        for n, receiver_state in enumerate(states)}
                jobs["RecordingJob_000000ff"] = job_state("Active", "Recording_00000000", other, "Connected")
                recorder.publish(jobs)
                self.assertEqual(self.state(token), (expected, "false"))
                self.assertEqual(self.state(other), ("Connected", "false"))
        recorder.stop()
        self.assertEqual(self.state(other), ("NotConnected", "false"))


class Access(ReceiversTestCase):
    """The default access policy: reads are READ_MEDIA, changes ACTUATE,
    the capabilities PRE_AUTH."""

    def test_each_level_reaches_exactly_its_operations(self):
        token = self.create_receiver()
        reads = [trv("GetReceivers"), by_token("GetReceiver", token), by_token("GetReceiverState", token)]
        changes = [create(), configure(token), set_mode(token, "AutoConnect"),
                   by_token("DeleteReceiver", "Receiver_00000000")]
        allowed = {None: 0, "viewer": len(reads), "operator": len(reads) + len(changes),
                   "admin": len(reads) + len(changes)}
        for user, count in allowed.items():
            self.assertAnswered(self.call(trv("GetServiceCapabilities"), user))
            for index, body in enumerate(reads + changes):
                with self.subTest(user=user, body=body[:40]):
                    answer = self.call(body, user)
                    if index < count:
                        self.assertTrue(answer.fault is None or "ter:NotAuthorized" not in answer.fault.chain(),
                                        answer.body)
                    else:
                        self.assertRefused(answer, user)


class Listings(ReceiversTestCase):
    """GetServices and GetCapabilities name the receiver service and its figures."""

    def test_the_device_service_lists_the_receiver_service(self):
        device = self.daemon.base_url + "/onvif/device_service"
        services = client.call(device, f'<tds:GetServices xmlns:tds="{TDS}">'
                                        "<tds:IncludeCapability>true</tds:IncludeCapability></tds:GetServices>")
        self.assertAnswered(services)
        entries = {s.findtext(f"{{{TDS}}}Namespace"): s for s in services.body_element()}
        entry = entries[TRV]
        self.assertEqual(entry.findtext(f"{{{TDS}}}XAddr"), self.daemon.base_url + PATH)
        listed = entry.find(f"{{{TDS}}}Capabilities/{{{TRV}}}Capabilities")
        self.assertEqual(listed.get("SupportedReceivers"), str(SUPPORTED_RECEIVERS))

        capabilities = client.call(device, f'<tds:GetCapabilities xmlns:tds="{TDS}">'
                                            "<tds:Category>All</tds:Category></tds:GetCapabilities>")
        self.assertAnswered(capabilities)
        receiver = capabilities.body_element().find(f"{{{TDS}}}Capabilities/{{{TT}}}Extension/{{{TT}}}Receiver")
        self.assertIsNotNone(receiver, capabilities.body)
        self.assertEqual([text_of(receiver, f"tt:{name}") for name in
                          ("XAddr", "RTP_Multicast", "RTP_TCP", "RTP_RTSP_TCP", "SupportedReceivers",
                           "MaximumRTSPURILength")],
                         [self.daemon.base_url + PATH, "false", "false", "true", str(SUPPORTED_RECEIVERS),
                          str(MAXIMUM_URI_LENGTH)])


if __name__ == "__main__":
    unittest.main()
