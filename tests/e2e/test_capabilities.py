"""GetServiceCapabilities over HTTP, anonymous and signed."""

import unittest

from device import DeviceTestCase, client

RECORDING_CAPABILITIES = {
    "MaxStringLength": "4096",
    "DynamicTracks": "false",
    "DynamicRecordings": "true",
    "MediaProfileSource": "true",
    "ReceiverSource": "false",
}


class GetServiceCapabilities(DeviceTestCase):

    def assertReplayCapabilities(self, answer):
        self.assertAnswered(answer)
        capabilities = client.capabilities_of(answer)
        self.assertEqual(dict(capabilities.attrib), {
            "ReversePlayback": "false",
            "SessionTimeoutRange": "0 4294967295",
            "RTP_RTSP_TCP": "true",
        })
        self.assertEqual([child.tag for child in capabilities],
                         [f"{{{client.TT}}}CapabilitiesExtension"])
        extension = capabilities[0]
        self.assertEqual(len(extension), 1)
        recording = extension[0]
        self.assertEqual(recording.tag.rpartition("}")[2], "RecordingCapabilities")
        self.assertEqual(dict(recording.attrib), RECORDING_CAPABILITIES)
        self.assertEqual(len(recording), 0, "the five values are attributes, not elements")

    def test_every_requester_gets_the_capabilities(self):
        for user in (None, "viewer", "operator", "admin"):
            with self.subTest(user=user):
                self.assertReplayCapabilities(
                    self.daemon.call(client.get_service_capabilities_body(), user))

    def test_both_endpoint_paths_serve_the_service(self):
        for path in ("/onvif/services", "/tolmu/services"):
            with self.subTest(path=path):
                self.assertReplayCapabilities(
                    self.daemon.call(client.get_service_capabilities_body(), path=path))

    def test_answer_is_a_soap_12_message(self):
        answer = self.daemon.call(client.get_service_capabilities_body())
        self.assertTrue(answer.content_type.startswith("application/soap+xml"),
                        answer.content_type)
        self.assertEqual(answer.document.tag, f"{{{client.SOAP_ENV}}}Envelope")


if __name__ == "__main__":
    unittest.main()
