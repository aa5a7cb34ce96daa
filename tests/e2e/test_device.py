"""The host's own device service: what stock ONVIF clients ask first to find
the replay service, the device's identity, and who may ask what."""

import os
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

from device import Daemon, DeviceTestCase, TlsDaemon, client
from test_tls import make_certificate

TDS = "http://www.onvif.org/ver10/device/wsdl"
TT = client.TT
TRP = client.TRP
TRC = "http://www.onvif.org/ver10/recording/wsdl"
TSE = "http://www.onvif.org/ver10/search/wsdl"
TEV = "http://www.onvif.org/ver10/events/wsdl"
TRV = "http://www.onvif.org/ver10/receiver/wsdl"
DEVICE_CONF = "/etc/ws/device.conf"
ENDPOINT_REFERENCE = "/etc/ws/endpoint-reference.conf"
DEVICE_PATH = "/onvif/device_service"
PATHS = (DEVICE_PATH, "/onvif/services", "/tolmu/services")
WSDL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wsdl", "device.wsdl")
UUID_V4 = r"urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"

ACTION_NOT_SUPPORTED = ["env:Receiver", "ter:ActionNotSupported"]
NO_SUCH_SERVICE = ["env:Receiver", "ter:ActionNotSupported", "ter:NoSuchService"]
STORAGE_FAILED = ["env:Receiver", "ter:Action"]


def body(operation, content=""):
    return f'<tds:{operation} xmlns:tds="{TDS}">{content}</tds:{operation}>'


def get_capabilities_body(*categories):
    return body("GetCapabilities",
                "".join(f"<tds:Category>{c}</tds:Category>" for c in categories))


def get_services_body(include_capability):
    flag = "true" if include_capability else "false"
    return body("GetServices", f"<tds:IncludeCapability>{flag}</tds:IncludeCapability>")


def q(prefix, name):
    return "{%s}%s" % ({"tds": TDS, "tt": TT, "trp": TRP}[prefix], name)


def path_of(*steps):
    return "/".join(q(*step.split(":")) for step in steps)


class DeviceServiceTestCase(DeviceTestCase):

    def ask(self, operation_body, user=None, path=DEVICE_PATH):
        answer = self.daemon.call(operation_body, user, path)
        self.assertAnswered(answer)
        return answer.body_element()

    def services(self, include_capability):
        response = self.ask(get_services_body(include_capability))
        return {entry.findtext(q("tds", "Namespace")): entry
                for entry in response.findall(q("tds", "Service"))}


class Endpoints(DeviceServiceTestCase):

    def test_the_device_service_is_found_at_every_endpoint_path(self):
        for path in PATHS:
            with self.subTest(path=path):
                response = self.ask(body("GetEndpointReference"), path=path)
                self.assertEqual(response.tag, q("tds", "GetEndpointReferenceResponse"))

    def test_the_replay_service_stays_at_its_own_paths(self):
        for path, reached in ((DEVICE_PATH, False), ("/onvif/services", True)):
            with self.subTest(path=path):
                answer = self.daemon.call(client.get_service_capabilities_body(), path=path)
                if reached:
                    self.assertAnswered(answer)
                else:
                    self.assertFault(answer, 500, ACTION_NOT_SUPPORTED)

    def test_other_operations_are_not_supported(self):
        for path in (DEVICE_PATH, "/onvif/services"):
            for operation in ("SystemReboot", "GetSystemLog", "SetRelayOutputState"):
                with self.subTest(path=path, operation=operation):
                    answer = self.daemon.call(body(operation), "admin", path)
                    self.assertFault(answer, 500, ACTION_NOT_SUPPORTED, "Action Not Supported")


class Access(DeviceServiceTestCase):

    def test_levels_needed_by_each_operation(self):
        cases = {
            "GetSystemDateAndTime": body("GetSystemDateAndTime"),
            "GetServices": get_services_body(True),
            "GetCapabilities": get_capabilities_body(),
            "GetServiceCapabilities": body("GetServiceCapabilities"),
            "GetEndpointReference": body("GetEndpointReference"),
            "GetDeviceInformation": body("GetDeviceInformation"),
            "GetScopes": body("GetScopes"),
        }
        needs_user = {"GetDeviceInformation", "GetScopes"}
        for operation, request in cases.items():
            for user in (None, "viewer", "admin"):
                with self.subTest(operation=operation, user=user):
                    answer = self.daemon.call(request, user, DEVICE_PATH)
                    if user is None and operation in needs_user:
                        self.assertChallenged(answer)
                    else:
                        self.assertAnswered(answer)


class SystemDateAndTime(DeviceServiceTestCase):

    def prepare_root(self, root):
        # The daemon inherits the environment it starts in.
        saved = os.environ.pop("TZ", None)
        self.addCleanup(lambda: os.environ.__setitem__("TZ", saved) if saved is not None
                        else os.environ.pop("TZ", None))
        if self.id().endswith("_rule_from_tz"):
            os.environ["TZ"] = "CET-1CEST,M3.5.0,M10.5.0/3"

    def clock(self):
        response = self.ask(body("GetSystemDateAndTime"))
        reading = response.find(q("tds", "SystemDateAndTime"))

        def moment(name):
            element = reading.find(q("tt", name))
            return tuple(int(element.findtext(path_of(*step)))
                         for step in (("tt:Date", "tt:Year"), ("tt:Date", "tt:Month"),
                                      ("tt:Date", "tt:Day"), ("tt:Time", "tt:Hour"),
                                      ("tt:Time", "tt:Minute"), ("tt:Time", "tt:Second")))
        return reading, moment("UTCDateTime"), moment("LocalDateTime")

    def test_a_device_without_a_zone_keeps_utc(self):
        reading, utc, local = self.clock()
        self.assertEqual(reading.findtext(q("tt", "DateTimeType")), "Manual")
        self.assertEqual(reading.findtext(q("tt", "DaylightSavings")), "false")
        self.assertEqual(reading.findtext(path_of("tt:TimeZone", "tt:TZ")), "UTC0")
        self.assertEqual(utc, local)
        year, month, day, hour, minute, second = utc
        self.assertTrue(1 <= month <= 12 and 1 <= day <= 31 and 0 <= hour <= 23
                        and 0 <= minute <= 59 and 0 <= second <= 60, utc)

    def test_the_rule_from_tz(self):
        import datetime
        reading, utc, local = self.clock()
        self.assertEqual(reading.findtext(path_of("tt:TimeZone", "tt:TZ")),
                         "CET-1CEST,M3.5.0,M10.5.0/3")
        summer = reading.findtext(q("tt", "DaylightSavings")) == "true"
        offset = datetime.datetime(*local) - datetime.datetime(*utc)
        self.assertEqual(offset, datetime.timedelta(hours=2 if summer else 1))


class Services(DeviceServiceTestCase):

    def test_each_service_where_it_is_reached_and_its_version(self):
        services = self.services(include_capability=False)
        self.assertEqual(list(services), [TDS, TRC, TSE, TEV, TRV, TRP])
        for namespace, path in ((TDS, DEVICE_PATH), (TRC, "/onvif/recording_service"),
                                (TSE, "/onvif/search_service"), (TEV, "/onvif/event_service"),
                                (TRV, "/onvif/receiver_service"), (TRP, "/onvif/services")):
            with self.subTest(namespace=namespace):
                entry = services[namespace]
                self.assertEqual(entry.findtext(q("tds", "XAddr")), self.daemon.base_url + path)
                self.assertEqual((entry.findtext(path_of("tds:Version", "tt:Major")),
                                  entry.findtext(path_of("tds:Version", "tt:Minor"))), ("2", "21"))
                self.assertIsNone(entry.find(q("tds", "Capabilities")))

    def test_capabilities_are_each_service_own(self):
        services = self.services(include_capability=True)
        replay = services[TRP].find(path_of("tds:Capabilities", "trp:Capabilities"))
        self.assertIsNotNone(replay)
        self.assertEqual(replay.get("SessionTimeoutRange"), "0 4294967295")
        self.assertEqual(replay.get("RTP_RTSP_TCP"), "true")
        self.assertIsNotNone(replay.find(f"{q('tt', 'CapabilitiesExtension')}/RecordingCapabilities"))
        # The device's own are its GetServiceCapabilities answer.
        own = services[TDS].find(path_of("tds:Capabilities", "tds:Capabilities"))
        asked = self.ask(body("GetServiceCapabilities")).find(q("tds", "Capabilities"))
        self.assertEqual(ET.tostring(own), ET.tostring(asked))


class ServiceCapabilities(DeviceServiceTestCase):

    def security(self):
        response = self.ask(body("GetServiceCapabilities"))
        return response.find(path_of("tds:Capabilities", "tds:Security")).attrib

    def test_the_security_the_host_has(self):
        self.assertEqual(self.security(), {
            "TLS1.0": "false", "TLS1.1": "false", "TLS1.2": "false", "TLS1.3": "false",
            "UsernameToken": "true", "HttpDigest": "true"})


class ServiceCapabilitiesOverTls(ServiceCapabilities):

    def create_daemon(self, root):
        certificate, key = make_certificate(root.scratch)
        return TlsDaemon(root, certificate, key)

    def test_the_security_the_host_has(self):
        security = self.security()
        self.assertEqual((security["TLS1.2"], security["TLS1.3"]), ("true", "true"))
        self.assertEqual((security["TLS1.0"], security["TLS1.1"]), ("false", "false"))

    def test_addresses_are_https(self):
        for entry in self.services(include_capability=False).values():
            self.assertTrue(entry.findtext(q("tds", "XAddr")).startswith("https://127.0.0.1:"))


class Capabilities(DeviceServiceTestCase):

    def capabilities(self, *categories):
        return self.ask(get_capabilities_body(*categories)).find(q("tds", "Capabilities"))

    def test_categories(self):
        replay = self.daemon.base_url + "/onvif/services"
        cases = {
            (): True,
            ("All",): True,
            ("Device",): False,
            ("Device", "All"): True,
        }
        base = self.daemon.base_url
        for categories, with_extension in cases.items():
            with self.subTest(categories=categories):
                found = self.capabilities(*categories)
                self.assertEqual(found.findtext(path_of("tt:Device", "tt:XAddr")), base + DEVICE_PATH)
                for service, xaddr in (("Recording", base + "/onvif/recording_service"),
                                       ("Search", base + "/onvif/search_service"), ("Replay", replay)):
                    self.assertEqual(found.findtext(path_of("tt:Extension", f"tt:{service}", "tt:XAddr")),
                                     xaddr if with_extension else None)

    def test_what_the_device_has(self):
        device = self.capabilities("Device").find(q("tt", "Device"))
        self.assertEqual(device.findtext(path_of("tt:Security", "tt:TLS1.2")), "false")
        self.assertEqual(device.findtext(path_of("tt:Network", "tt:IPVersion6")), "false")
        versions = device.findall(path_of("tt:System", "tt:SupportedVersions"))
        self.assertEqual([(v.findtext(q("tt", "Major")), v.findtext(q("tt", "Minor")))
                          for v in versions], [("2", "21")])

    def test_categories_without_a_service(self):
        for categories in (("PTZ",), ("Media",), ("Events", "Imaging"), ("Device", "Imaging"),
                           ("Analytics", "All")):
            with self.subTest(categories=categories):
                answer = self.daemon.call(get_capabilities_body(*categories), path=DEVICE_PATH)
                self.assertFault(answer, 500, NO_SUCH_SERVICE)

    def test_an_unknown_category_is_the_sender_fault(self):
        answer = self.daemon.call(get_capabilities_body("Everything"), path=DEVICE_PATH)
        self.assertSenderFault(answer)


class DeviceInformation(DeviceServiceTestCase):

    def test_information_and_scopes_from_the_device_file(self):
        self.root.write(DEVICE_CONF, "[DeviceInformation]\nManufacturer=Maker & Co\nModel=M1\n"
                        "FirmwareVersion=9.8\nSerialNumber=S-1\nHardwareId=H<1>\n"
                        "[Scopes]\nFixed=  onvif://www.onvif.org/name/A \t"
                        "onvif://www.onvif.org/Profile/G  \n")
        information = self.ask(body("GetDeviceInformation"), "viewer")
        self.assertEqual([(child.tag, child.text) for child in information], [
            (q("tds", "Manufacturer"), "Maker & Co"), (q("tds", "Model"), "M1"),
            (q("tds", "FirmwareVersion"), "9.8"), (q("tds", "SerialNumber"), "S-1"),
            (q("tds", "HardwareId"), "H<1>")])
        scopes = self.ask(body("GetScopes"), "viewer")
        self.assertEqual([(s.findtext(q("tt", "ScopeDef")), s.findtext(q("tt", "ScopeItem")))
                          for s in scopes.findall(q("tds", "Scopes"))],
                         [("Fixed", "onvif://www.onvif.org/name/A"),
                          ("Fixed", "onvif://www.onvif.org/Profile/G")])

    def test_the_demo_device_says_what_it_is(self):
        scopes = [s.findtext(q("tt", "ScopeItem"))
                  for s in self.ask(body("GetScopes"), "viewer").findall(q("tds", "Scopes"))]
        self.assertTrue(any(s.startswith("onvif://www.onvif.org/name/") for s in scopes), scopes)
        # Only claims the device lives up to: it has no media service and no
        # recording control.
        for unserved in ("onvif://www.onvif.org/type/video_encoder", "onvif://www.onvif.org/Profile/"):
            self.assertFalse(any(s.startswith(unserved) for s in scopes), scopes)

    def test_an_unusable_device_file_is_a_storage_fault(self):
        cases = {
            "missing file": None,
            "missing key": "[DeviceInformation]\nManufacturer=M\n[Scopes]\n",
            "no scopes": "[DeviceInformation]\n[Scopes]\nFixed= \n",
            "not a key-file": "this is no key-file\n",
        }
        for case, content in cases.items():
            self.root.put(DEVICE_CONF, content)
            for operation in ("GetDeviceInformation", "GetScopes"):
                if case == "no scopes" and operation == "GetDeviceInformation":
                    continue
                with self.subTest(case=case, operation=operation):
                    answer = self.daemon.call(body(operation), "viewer", DEVICE_PATH)
                    self.assertFault(answer, 500, STORAGE_FAILED)
            if content is None:
                self.root.write(DEVICE_CONF, "")


    def test_values_that_are_no_short_xml_text_make_the_file_unusable(self):
        information = ("[DeviceInformation]\nManufacturer={}\nModel=M1\nFirmwareVersion=1\n"
                       "SerialNumber=S\nHardwareId=H\n")
        scopes = "[Scopes]\nFixed={}\n"
        good_scopes = scopes.format("onvif://www.onvif.org/name/A")
        at_limit = "onvif://www.onvif.org/name/" + "a" * (1024 - len("onvif://www.onvif.org/name/"))
        cases = {
            "an escape character": (information.format("Maker\x1b[31m") + good_scopes, "GetDeviceInformation"),
            "a NUL in an escape": (information.format("Maker\\x00") + good_scopes, None),
            "U+FFFE": (information.format("Maker\uFFFE") + good_scopes, "GetDeviceInformation"),
            "a value over 1 KiB": (information.format("M" * 1025) + good_scopes, "GetDeviceInformation"),
            "a control character in a scope": (information.format("M") + scopes.format(
                "onvif://www.onvif.org/name/A\x01"), "GetScopes"),
            "scopes over 1 KiB": (information.format("M") + scopes.format(at_limit + " x"), "GetScopes"),
        }
        for case, (content, refused) in cases.items():
            self.root.write(DEVICE_CONF, content)
            for operation in ("GetDeviceInformation", "GetScopes"):
                with self.subTest(case=case, operation=operation):
                    answer = self.daemon.call(body(operation), "viewer", DEVICE_PATH)
                    if operation == refused:
                        self.assertFault(answer, 500, STORAGE_FAILED)
                        self.assertNotIn(b"Maker", answer.body)
                    else:
                        self.assertAnswered(answer)
        # Values of exactly 1 KiB are what the device says.
        self.root.write(DEVICE_CONF, information.format("M" * 1024) + scopes.format(at_limit))
        answered = self.ask(body("GetScopes"), "viewer")
        self.assertEqual([s.findtext(q("tt", "ScopeItem")) for s in answered.findall(q("tds", "Scopes"))],
                         [at_limit])
        self.assertEqual(self.ask(body("GetDeviceInformation"), "viewer").findtext(q("tds", "Manufacturer")),
                         "M" * 1024)
        # The refusal is logged, naming the file and key, not the value.
        log = self.daemon.stderr_text()
        self.assertIn("/etc/ws/device.conf: the value of Manufacturer holds a character XML does not allow", log)
        self.assertNotIn("Maker", log)


class EndpointReference(DeviceServiceTestCase):

    def reference(self):
        return self.ask(body("GetEndpointReference")).findtext(q("tds", "GUID"))

    def test_made_once_and_kept_across_a_restart(self):
        self.assertFalse(os.path.exists(self.root.host_path(ENDPOINT_REFERENCE)))
        first = self.reference()
        self.assertRegex(first, UUID_V4)
        self.assertEqual(self.reference(), first)
        self.assertIn(first, self.root.read(ENDPOINT_REFERENCE).decode())
        self.daemon.stop()
        self.daemon = Daemon(self.root)
        self.daemon.start()
        self.assertEqual(self.reference(), first)

    def test_a_reference_that_is_no_uuid_is_replaced(self):
        self.root.write(ENDPOINT_REFERENCE, "[Device]\nEndpointReference=device-1\n")
        self.assertRegex(self.reference(), UUID_V4)

    def test_an_unusable_store_is_replaced_or_worked_around(self):
        # kept: whether the new reference is stored (and so outlives the run);
        # a file that could not be read is left for the next run to read.
        cases = {
            "not a key-file": (lambda path: open(path, "w").write("this is no key-file\n"), True),
            "a NUL byte": (lambda path: open(path, "w").write("[Device]\nEndpointReference=urn:uuid:\0\n"), True),
            "over 1 MiB": (lambda path: open(path, "w").write("#" * (1024 * 1024 + 1)), False),
            "a folder": (os.makedirs, False),
        }
        for case, (make, kept) in cases.items():
            with self.subTest(case=case):
                path = self.root.host_path(ENDPOINT_REFERENCE)
                make(path)
                first = self.reference()
                self.assertRegex(first, UUID_V4)
                self.assertEqual(self.reference(), first, "the device changed its identity")
                if kept:
                    self.assertIn(first, self.root.read(ENDPOINT_REFERENCE)[:1000].decode())
                self.assertIn("endpoint reference", self.daemon.stderr_text())
                # The next case meets a daemon with no reference of this run.
                self.daemon.stop()
                if os.path.isdir(path):
                    os.rmdir(path)
                else:
                    os.remove(path)
                self.daemon = Daemon(self.root)
                self.daemon.start()


ZEEP_DISCOVERY = r"""
import json, sys
import zeep
from zeep.wsse.username import UsernameToken

wsdl, device_url, user, password = sys.argv[1:5]
TDS = "{http://www.onvif.org/ver10/device/wsdl}"
TRP_NS = "http://www.onvif.org/ver10/replay/wsdl"
client = zeep.Client(wsdl, wsse=UsernameToken(user, password, use_digest=True))
device = client.create_service(TDS + "DeviceBinding", device_url)

def replay_uri(xaddr):
    replay = client.create_service(TDS + "ReplayBinding", xaddr)
    return replay.GetReplayUri(StreamSetup={"Stream": "RTP-Unicast",
                                            "Transport": {"Protocol": "RTSP"}},
                               RecordingToken="Recording-1")

found = {}
for service in device.GetServices(IncludeCapability=True):
    if service.Namespace == TRP_NS:
        element = service.Capabilities._value_1
        found["services"] = {"xaddr": service.XAddr,
                             "capabilities": element.tag,
                             "uri": replay_uri(service.XAddr)}
capabilities = device.GetCapabilities(Category=["All"])
xaddr = capabilities.Extension.Replay.XAddr
found["capabilities"] = {"xaddr": xaddr, "uri": replay_uri(xaddr)}
print(json.dumps(found))
"""


class StockClient(DeviceServiceTestCase):
    """zeep, as a client that knows only the device address, finds the replay
    service by itself and replays through it."""

    def test_zeep_finds_the_replay_service(self):
        import json
        credentials = self.root.credentials("viewer")
        run = subprocess.run([sys.executable, "-c", ZEEP_DISCOVERY, WSDL,
                              self.daemon.base_url + DEVICE_PATH, credentials.user,
                              credentials.password],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        found = json.loads(run.stdout)
        replay = self.daemon.base_url + "/onvif/services"
        self.assertEqual(found["services"]["xaddr"], replay)
        self.assertEqual(found["services"]["capabilities"], "{%s}Capabilities" % TRP)
        self.assertEqual(found["capabilities"]["xaddr"], replay)
        for way in ("services", "capabilities"):
            with self.subTest(way=way):
                self.assertRegex(found[way]["uri"], r"^rtsp://127\.0\.0\.1(:\d+)?/.*onvifreplayid=Recording-1")


if __name__ == "__main__":
    unittest.main()
