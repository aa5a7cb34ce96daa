"""What clients set on the device through its device service: configurable
scopes, the discovery mode and the clock's settings, each kept across a
restart; the host's network settings, which the device refuses to change;
and who may ask each of these."""

import datetime
import json
import os
import subprocess
import sys
import unittest

from device import Daemon, DeviceTestCase
from device_management import (add_scopes, body, q, remove_scopes, scopes_of, set_date_time,
                               set_discovery_mode, set_scopes)

WSDL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wsdl", "device-management.wsdl")
FIXED = [("Fixed", "onvif://www.onvif.org/name/ZOZ_Replay"),
         ("Fixed", "onvif://www.onvif.org/hardware/zoz-replay-1")]
LOCATION = "onvif://www.onvif.org/location/country/here"
NAME = FIXED[0][1]
INVALID_ARGUMENT = ["env:Sender", "ter:InvalidArgVal"]
TOO_MANY_SCOPES = ["env:Receiver", "ter:Action", "ter:TooManyScopes"]
BERLIN = "CET-1CEST,M3.5.0,M10.5.0/3"

# Each operation by its access class in the default policy, with a request
# that changes nothing lasting when it is let through.
BY_CLASS = {
    "PRE_AUTH": [body("GetHostname")],
    "READ_SYSTEM": [body(name) for name in ("GetScopes", "GetDiscoveryMode", "GetNetworkInterfaces", "GetDNS",
                                            "GetNTP", "GetNetworkProtocols", "GetNetworkDefaultGateway",
                                            "GetZeroConfiguration")],
    "WRITE_SYSTEM": [add_scopes(LOCATION), remove_scopes(LOCATION), set_scopes(LOCATION),
                     set_discovery_mode("Discoverable"), set_date_time("Manual"),
                     body("SetHostname", "<tds:Name>other</tds:Name>"),
                     body("SetDNS", "<tds:FromDHCP>false</tds:FromDHCP>"),
                     body("SetNTP", "<tds:FromDHCP>false</tds:FromDHCP>")],
}
CLASSES_OF = {
    None: {"PRE_AUTH"},
    "viewer": {"PRE_AUTH", "READ_SYSTEM"},
    "operator": {"PRE_AUTH", "READ_SYSTEM"},
    "admin": {"PRE_AUTH", "READ_SYSTEM", "WRITE_SYSTEM"},
}


class SettingsTestCase(DeviceTestCase):

    def admin(self, request):
        return self.daemon.call(request, "admin")

    def ask(self, request):
        answer = self.admin(request)
        self.assertAnswered(answer)
        return answer.body_element()

    def assertFaultChain(self, answer, chain):
        self.assertIsNotNone(answer.fault, answer.body)
        self.assertEqual(answer.fault.chain(), chain)

    def restart(self):
        self.stop_daemon()
        self.daemon = Daemon(self.root)
        self.daemon.start()

    def scopes(self):
        return scopes_of(self.ask(body("GetScopes")))


class AccessClasses(SettingsTestCase):

    def test_each_level_reaches_exactly_its_classes(self):
        for user, classes in CLASSES_OF.items():
            for access_class, requests in BY_CLASS.items():
                for request in requests:
                    with self.subTest(user=user, request=request[:40]):
                        answer = self.daemon.call(request, user)
                        if access_class in classes:
                            # Let through: answered, or refused for what it asks.
                            self.assertTrue(answer.fault is None or "ter:NotAuthorized" not in answer.fault.chain(),
                                            answer.body)
                        else:
                            self.assertRefused(answer, user)


class Scopes(SettingsTestCase):

    def test_configurable_scopes_are_added_replaced_removed_and_kept(self):
        self.assertAnswered(self.admin(add_scopes(LOCATION, LOCATION, NAME)))
        self.assertEqual(self.scopes(), FIXED + [("Configurable", LOCATION)])
        self.assertAnswered(self.admin(set_scopes("onvif://x/a", "onvif://x/b")))
        self.assertEqual(self.scopes(), FIXED + [("Configurable", "onvif://x/a"), ("Configurable", "onvif://x/b")])
        removed = self.ask(remove_scopes("onvif://x/a"))
        self.assertEqual([item.text for item in removed.findall(q("tds", "ScopeItem"))], ["onvif://x/a"])
        self.restart()
        self.assertEqual(self.scopes(), FIXED + [("Configurable", "onvif://x/b")])

    def test_refusals_leave_the_scopes_as_they_were(self):
        self.assertAnswered(self.admin(add_scopes(LOCATION)))
        cases = [
            ("removing a fixed scope", remove_scopes(LOCATION, NAME),
             ["env:Sender", "ter:OperationProhibited", "ter:FixedScope"]),
            ("removing an unknown scope", remove_scopes("onvif://x/none"), INVALID_ARGUMENT + ["ter:NoScope"]),
            ("setting a fixed scope", set_scopes(NAME), ["env:Sender", "ter:OperationProhibited",
                                                         "ter:ScopeOverwrite"]),
            ("no scheme", add_scopes("just-text"), INVALID_ARGUMENT),
            ("a blank inside", set_scopes("onvif://x/a b"), INVALID_ARGUMENT),
            ("a control character", add_scopes("onvif://x/a&#127;"), INVALID_ARGUMENT),
            ("a scope too long", add_scopes("onvif://x/" + "a" * 300), INVALID_ARGUMENT),
            ("none", body("SetScopes"), INVALID_ARGUMENT),
            ("too many at once", set_scopes(*(f"onvif://x/{i}" for i in range(33))), TOO_MANY_SCOPES),
            ("too many in all", add_scopes(*(f"onvif://x/{i}" for i in range(32))), TOO_MANY_SCOPES),
        ]
        for name, request, chain in cases:
            with self.subTest(case=name):
                self.assertFaultChain(self.admin(request), chain)
                self.assertEqual(self.scopes(), FIXED + [("Configurable", LOCATION)])


class DiscoveryMode(SettingsTestCase):

    def mode(self):
        return self.ask(body("GetDiscoveryMode")).findtext(q("tds", "DiscoveryMode"))

    def test_the_mode_is_set_and_kept(self):
        self.assertEqual(self.mode(), "Discoverable")
        self.assertAnswered(self.admin(set_discovery_mode("NonDiscoverable")))
        self.assertEqual(self.mode(), "NonDiscoverable")
        self.restart()
        self.assertEqual(self.mode(), "NonDiscoverable")
        self.assertAnswered(self.admin(set_discovery_mode("Discoverable")))
        self.assertEqual(self.mode(), "Discoverable")

    def test_a_mode_the_schema_does_not_name_is_refused(self):
        for request in (set_discovery_mode("Hidden"), body("SetDiscoveryMode")):
            with self.subTest(request=request):
                self.assertSenderFault(self.admin(request))
        self.assertEqual(self.mode(), "Discoverable")


class Clock(SettingsTestCase):

    def reading(self):
        return self.ask(body("GetSystemDateAndTime")).find(q("tds", "SystemDateAndTime"))

    def test_the_time_zone_and_type_are_reported_and_kept(self):
        self.assertAnswered(self.admin(set_date_time("NTP", daylight=True, zone=BERLIN)))
        for moment in ("set", "after a restart"):
            with self.subTest(moment=moment):
                reading = self.reading()
                self.assertEqual(reading.findtext(q("tt", "DateTimeType")), "NTP")
                self.assertEqual(reading.findtext(q("tt", "DaylightSavings")), "true")
                self.assertEqual(reading.findtext(f"{q('tt', 'TimeZone')}/{q('tt', 'TZ')}"), BERLIN)
                hours = [int(reading.findtext(f"{q('tt', part)}/{q('tt', 'Time')}/{q('tt', 'Hour')}"))
                         for part in ("UTCDateTime", "LocalDateTime")]
                # Berlin is one or two hours ahead of UTC, whatever the season.
                self.assertIn((hours[1] - hours[0]) % 24, (1, 2))
            self.restart()
        # A Manual time that agrees with the host's is taken; the zone stays.
        now = datetime.datetime.now(datetime.timezone.utc)
        self.assertAnswered(self.admin(set_date_time("Manual", utc=now)))
        reading = self.reading()
        self.assertEqual(reading.findtext(q("tt", "DateTimeType")), "Manual")
        self.assertEqual(reading.findtext(f"{q('tt', 'TimeZone')}/{q('tt', 'TZ')}"), BERLIN)

    def test_refusals_change_nothing(self):
        now = datetime.datetime.now(datetime.timezone.utc)
        cases = [
            ("an hour off the host's clock", set_date_time("Manual", utc=now + datetime.timedelta(hours=1)),
             INVALID_ARGUMENT + ["ter:InvalidDateTime"]),
            ("a minute behind", set_date_time("Manual", utc=now - datetime.timedelta(minutes=1)),
             INVALID_ARGUMENT + ["ter:InvalidDateTime"]),
            ("no such day", set_date_time("Manual", utc=(now.year, 2, 30, 12, 0, 0)),
             INVALID_ARGUMENT + ["ter:InvalidDateTime"]),
            ("no such hour", set_date_time("Manual", utc=(now.year, 1, 1, 24, 0, 0)),
             INVALID_ARGUMENT + ["ter:InvalidDateTime"]),
            ("a zone file's name", set_date_time("NTP", zone="Europe/Berlin"),
             INVALID_ARGUMENT + ["ter:InvalidTimeZone"]),
            ("no zone at all", set_date_time("NTP", zone="nonsense"), INVALID_ARGUMENT + ["ter:InvalidTimeZone"]),
            ("a zone too long", set_date_time("NTP", zone="UTC0" + "x" * 80),
             INVALID_ARGUMENT + ["ter:InvalidTimeZone"]),
            ("no type", body("SetSystemDateAndTime", "<tds:DaylightSavings>false</tds:DaylightSavings>"),
             INVALID_ARGUMENT),
        ]
        before = self.reading()
        for name, request, chain in cases:
            with self.subTest(case=name):
                self.assertFaultChain(self.admin(request), chain)
                after = self.reading()
                for field in ("DateTimeType", "DaylightSavings"):
                    self.assertEqual(after.findtext(q("tt", field)), before.findtext(q("tt", field)))
                self.assertEqual(after.findtext(f"{q('tt', 'TimeZone')}/{q('tt', 'TZ')}"),
                                 before.findtext(f"{q('tt', 'TimeZone')}/{q('tt', 'TZ')}"))


class NetworkSettings(SettingsTestCase):
    """The device runs on a host whose network it does not own: each setting
    is refused with its fault, never answered as done."""

    def test_each_setting_is_refused(self):
        prohibited = ["env:Sender", "ter:OperationProhibited"]
        cases = [
            (body("SetHostname", "<tds:Name>other</tds:Name>"), INVALID_ARGUMENT + ["ter:InvalidHostname"]),
            (body("SetHostnameFromDHCP", "<tds:FromDHCP>true</tds:FromDHCP>"), prohibited),
            (body("SetDNS", "<tds:FromDHCP>false</tds:FromDHCP>"), prohibited),
            (body("SetNTP", "<tds:FromDHCP>false</tds:FromDHCP>"), prohibited),
            (body("SetNetworkInterfaces", "<tds:InterfaceToken>eth0</tds:InterfaceToken>"
                                          "<tds:NetworkInterface><tt:MTU>1400</tt:MTU></tds:NetworkInterface>"),
             prohibited),
            (body("SetNetworkProtocols", "<tds:NetworkProtocols><tt:Name>HTTP</tt:Name><tt:Enabled>true"
                                         "</tt:Enabled><tt:Port>81</tt:Port></tds:NetworkProtocols>"), prohibited),
            (body("SetNetworkDefaultGateway", "<tds:IPv4Address>192.0.2.1</tds:IPv4Address>"), prohibited),
            (body("SetZeroConfiguration", "<tds:InterfaceToken>eth0</tds:InterfaceToken>"
                                          "<tds:Enabled>true</tds:Enabled>"), prohibited),
        ]
        hostname = self.ask(body("GetHostname"))
        for request, chain in cases:
            with self.subTest(request=request[:50]):
                self.assertFaultChain(self.admin(request), chain)
        self.assertEqual(self.ask(body("GetHostname")).findtext(f".//{q('tt', 'Name')}"),
                         hostname.findtext(f".//{q('tt', 'Name')}"))


ZEEP_MANAGEMENT = r"""
import json, sys
import zeep
from zeep.wsse.username import UsernameToken

wsdl, device_url, user, password = sys.argv[1:5]
client = zeep.Client(wsdl, wsse=UsernameToken(user, password, use_digest=True))
device = client.create_service("{http://www.onvif.org/ver10/device/wsdl}DeviceBinding", device_url)
found = {}
device.AddScopes(ScopeItem=["onvif://www.onvif.org/location/city/zeep", "onvif://www.onvif.org/name/extra"])
found["removed"] = device.RemoveScopes(ScopeItem=["onvif://www.onvif.org/name/extra"])
found["scopes"] = [(scope.ScopeDef, scope.ScopeItem) for scope in device.GetScopes()]
device.SetDiscoveryMode(DiscoveryMode="NonDiscoverable")
found["mode"] = device.GetDiscoveryMode()
zero = device.GetZeroConfiguration()
found["zero"] = [zero.InterfaceToken, zero.Enabled]
found["interfaces"] = [item.token for item in device.GetNetworkInterfaces()]
device.SetSystemDateAndTime(DateTimeType="Manual", DaylightSavings=False, TimeZone={"TZ": "<-03>3"})
reading = device.GetSystemDateAndTime()
found["zone"] = reading.TimeZone.TZ
found["users"] = sorted((item.Username, item.UserLevel) for item in device.GetUsers())
print(json.dumps(found))
"""


class StockClient(SettingsTestCase):
    """zeep, reading every answer by ONVIF's schema, makes the calls npm onvif
    has no function for."""

    def test_zeep_sets_and_reads_back(self):
        credentials = self.root.credentials("admin")
        run = subprocess.run([sys.executable, "-c", ZEEP_MANAGEMENT, WSDL,
                              self.daemon.base_url + "/onvif/device_service", credentials.user,
                              credentials.password], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        found = json.loads(run.stdout)
        self.assertEqual(found["removed"], ["onvif://www.onvif.org/name/extra"])
        self.assertEqual(found["scopes"], [list(scope) for scope in FIXED] +
                         [["Configurable", "onvif://www.onvif.org/location/city/zeep"]])
        self.assertEqual(found["mode"], "NonDiscoverable")
        self.assertIsInstance(found["zero"][1], bool)
        self.assertIn(found["zero"][0], found["interfaces"])
        self.assertEqual(found["zone"], "<-03>3")
        self.assertEqual(found["users"], [["admin", "Administrator"], ["operator", "Operator"],
                                          ["viewer", "User"]])


if __name__ == "__main__":
    unittest.main()
