"""GetReplayUri over HTTP on the demo device root."""

import unittest

from device import RECORDINGS_CONF, REPLAY_CONF, RTSP_CONF, DeviceTestCase, client

PLAY = "/onvif-media/record/play.zel"
NO_RECORDING = ["env:Sender", "ter:InvalidArgVal", "ter:NoRecording"]
STORAGE_FAILED = ["env:Receiver", "ter:Action"]


def query(token, stream="unicast", timeout=60, tunnels=()):
    tail = "".join(f"&tunnel={name}" for name in tunnels)
    return (f"onvifreplayid={token}&onvifreplayext=1&streamtype={stream}"
            f"&session_timeout={timeout}{tail}")


class UriTestCase(DeviceTestCase):

    def uri(self, token="Recording-1", **setup):
        answer = self.daemon.call(client.get_replay_uri_body(token, **setup), "viewer")
        self.assertAnswered(answer)
        return client.uri_of(answer)


class DemoRoot(UriTestCase):

    def test_uri_for_each_stream_setup(self):
        rtsp = f"rtsp://127.0.0.1{PLAY}?"
        http = f"{self.daemon.base_url}{PLAY}?"
        cases = [
            (dict(protocol="RTSP"), rtsp + query("Recording-1")),
            (dict(protocol="UDP"), rtsp + query("Recording-1")),
            (dict(protocol="TCP"), rtsp + query("Recording-1")),
            (dict(protocol="RTSP", stream="RTP-Multicast"),
             rtsp + query("Recording-1", stream="multicast")),
            (dict(protocol="HTTP"), http + query("Recording-1")),
            (dict(protocol="HTTP", tunnels=["RTSP"]),
             http + query("Recording-1", tunnels=["RTSP"])),
            (dict(protocol="RTSP", tunnels=["HTTP", "TCP", "UDP"]),
             rtsp + query("Recording-1", tunnels=["HTTP", "TCP", "UDP"])),
        ]
        for setup, expected in cases:
            with self.subTest(**setup):
                self.assertEqual(self.uri(**setup), expected)

    def test_a_recording_group_without_keys_exists(self):
        self.assertEqual(self.uri("Recording-3"),
                         f"rtsp://127.0.0.1{PLAY}?" + query("Recording-3"))

    def test_unknown_recording(self):
        answer = self.daemon.call(client.get_replay_uri_body("Recording-9"), "viewer")
        self.assertFault(answer, 400, NO_RECORDING, "The recording does not exist.")

    def test_anonymous_is_not_authorized(self):
        self.assertChallenged(self.daemon.call(client.get_replay_uri_body("Recording-1")))

    def test_incomplete_requests_are_refused(self):
        stream_setup = ("<trp:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream>"
                        "<tt:Transport><tt:Protocol>RTSP</tt:Protocol></tt:Transport>"
                        "</trp:StreamSetup>")
        no_transport = "<trp:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream></trp:StreamSetup>"
        token = "<trp:RecordingToken>Recording-1</trp:RecordingToken>"
        invalid_stream_setup = ["env:Sender", "ter:InvalidArgVal", "ter:InvalidStreamSetup"]
        no_recording = ["env:Sender", "ter:InvalidArgVal", "ter:NoRecording"]
        cases = {
            "no StreamSetup": (token, invalid_stream_setup),
            "no Transport": (no_transport + token, invalid_stream_setup),
            "no RecordingToken": (stream_setup, no_recording),
        }
        for name, (content, chain) in cases.items():
            with self.subTest(case=name):
                body = (f'<trp:GetReplayUri xmlns:trp="{client.TRP}" xmlns:tt="{client.TT}">'
                        f"{content}</trp:GetReplayUri>")
                self.assertFault(self.daemon.call(body, "viewer"), 400, chain)


class FilesAreReadPerRequest(UriTestCase):
    """Changes to the device files show in the very next URI."""

    def test_rtsp_port_from_the_rtsp_configuration(self):
        cases = [
            ("[Network.RTSP]\nPort=555\n", "rtsp://127.0.0.1:555"),
            ("[Network.RTSP]\nPort=8554   \n", "rtsp://127.0.0.1:8554"),
            ("[Network.RTSP]\nPort=-1\n", "rtsp://127.0.0.1"),
            ("[Other]\nPort=555\n[Network.RTSP]\nPort=554\n", "rtsp://127.0.0.1"),
            ("[Network.RTSP]\nPort=eighty\n", "rtsp://127.0.0.1"),
            (None, "rtsp://127.0.0.1"),
        ]
        for content, base in cases:
            with self.subTest(rtsp_conf=content):
                self.root.put(RTSP_CONF, content)
                self.assertEqual(self.uri(), f"{base}{PLAY}?" + query("Recording-1"))

    def test_session_timeout_follows_set_replay_configuration(self):
        answer = self.daemon.call(client.set_replay_configuration_body("PT1H"), "operator")
        self.assertAnswered(answer)
        self.assertEqual(self.uri(), f"rtsp://127.0.0.1{PLAY}?" + query("Recording-1", timeout=3600))

    def test_token_is_placed_into_the_uri_unchanged(self):
        token = "Rec &=7"
        self.root.write(RECORDINGS_CONF, f"[{token}]\n")
        self.assertEqual(self.uri(token), f"rtsp://127.0.0.1{PLAY}?" + query(token))

    def test_missing_recordings_file_means_no_recording(self):
        self.root.remove(RECORDINGS_CONF)
        answer = self.daemon.call(client.get_replay_uri_body("Recording-1"), "viewer")
        self.assertFault(answer, 400, NO_RECORDING)

    def test_unusable_session_timeout_is_a_storage_fault(self):
        cases = {
            "no replay file": None,
            "undetermined length": "[ReplayConfiguration]\nSessionTimeout=P1Y\n",
            "does not parse": "[ReplayConfiguration]\nSessionTimeout=30S\n",
        }
        for name, content in cases.items():
            with self.subTest(case=name):
                self.root.put(REPLAY_CONF, content)
                answer = self.daemon.call(client.get_replay_uri_body("Recording-1"), "viewer")
                self.assertFault(answer, 500, STORAGE_FAILED)


if __name__ == "__main__":
    unittest.main()
