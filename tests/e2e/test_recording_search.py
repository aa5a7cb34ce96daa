"""The Recording and Recording Search services wsd serves itself over the
device's stored recordings: what they list and find against media made here,
how searches are bounded, who may ask, and the faults."""

import datetime
import subprocess
from xml.sax.saxutils import escape as xml_escape
import time
import unittest

from device import DeviceTestCase, RECORDINGS_CONF, client
from recorder_stand_in import StandInRecorder, job_state
from recordings_media import Clips, MEDIA_DIR, recordings_conf, seconds_of, utc

TRC = "http://www.onvif.org/ver10/recording/wsdl"
TSE = "http://www.onvif.org/ver10/search/wsdl"
TT = client.TT
RECORDING_PATH = "/onvif/recording_service"
SEARCH_PATH = "/onvif/search_service"

START_1 = "2026-12-24T08:00:00Z"
START_2 = "2026-12-24T08:00:02Z"
RECORDINGS = {
    "Recording-1": {"Source": "Camera-1", "Description": "Front door",
                    "File": f"{MEDIA_DIR}/front.mp4", "StartTime": START_1},
    "Recording-2": {"Source": "Camera-2", "File": f"{MEDIA_DIR}/back.mp4", "StartTime": START_2},
    "Recording-3": {"Source": "Camera-1"},
    "Recording-4": {"Source": "Camera-3", "File": f"{MEDIA_DIR}/broken.mp4", "StartTime": START_1},
}
END_1 = utc(START_1) + datetime.timedelta(seconds=seconds_of("front.mp4"))
END_2 = utc(START_2) + datetime.timedelta(seconds=seconds_of("back.mp4"))
# Durations come from the media: within a frame of the clip's length.
SLACK = datetime.timedelta(seconds=0.1)

NO_RECORDING = ["env:Sender", "ter:InvalidArgVal", "ter:NoRecording"]
NO_TRACK = ["env:Sender", "ter:InvalidArgVal", "ter:NoTrack"]
INVALID_TOKEN = ["env:Sender", "ter:InvalidArgVal", "ter:InvalidToken"]
INVALID_ARGUMENT = ["env:Sender", "ter:InvalidArgVal"]
PUSHED_OUT = ["env:Receiver", "ter:Action", "ter:ResourceProblem"]
NOT_SUPPORTED = ["env:Receiver", "ter:ActionNotSupported"]
# The searches the device keeps open at once.
OPEN_SEARCHES = 64

clips = None


def setUpModule():
    global clips
    clips = Clips()


def tearDownModule():
    clips.cleanup()


def q(prefix, name):
    return "{%s}%s" % ({"trc": TRC, "tse": TSE, "tt": TT}[prefix], name)


def path_of(*steps):
    return "/".join(q(*step.split(":")) for step in steps)


def trc(operation, content=""):
    return f'<trc:{operation} xmlns:trc="{TRC}" xmlns:tt="{TT}">{content}</trc:{operation}>'


def tse(operation, content=""):
    return f'<tse:{operation} xmlns:tse="{TSE}" xmlns:tt="{TT}">{content}</tse:{operation}>'


def find_recordings_body(sources=(), recordings=(), keep_alive="PT10S", max_matches=None, extra=""):
    scope = "".join(f"<tt:IncludedSources><tt:Token>{s}</tt:Token></tt:IncludedSources>" for s in sources)
    scope += "".join(f"<tt:IncludedRecordings>{r}</tt:IncludedRecordings>" for r in recordings)
    matches = f"<tse:MaxMatches>{max_matches}</tse:MaxMatches>" if max_matches is not None else ""
    return tse("FindRecordings", f"<tse:Scope>{scope}{extra}</tse:Scope>{matches}"
                                 f"<tse:KeepAliveTime>{keep_alive}</tse:KeepAliveTime>")


def results_body(token, max_results=None, wait_time=None):
    content = f"<tse:SearchToken>{token}</tse:SearchToken>"
    if max_results is not None:
        content += f"<tse:MaxResults>{max_results}</tse:MaxResults>"
    if wait_time is not None:
        content += f"<tse:WaitTime>{wait_time}</tse:WaitTime>"
    return tse("GetRecordingSearchResults", content)


def token_body(operation, token):
    return tse(operation, f"<tse:SearchToken>{token}</tse:SearchToken>")


def time_of(element, path):
    return utc(element.findtext(path))


class RecordingsTestCase(DeviceTestCase):

    def prepare_root(self, root):
        clips.install(root)
        root.write(RECORDINGS_CONF, recordings_conf(RECORDINGS))

    def ask(self, body, path, user="viewer"):
        answer = self.daemon.call(body, user, path=path)
        self.assertAnswered(answer)
        return answer.body_element()

    def search(self, body, user="viewer"):
        return self.ask(body, SEARCH_PATH, user)

    def assertNear(self, found, expected):
        self.assertLessEqual(abs(found - expected), SLACK, (found, expected))

    def find(self, **scope):
        return self.search(find_recordings_body(**scope)).findtext(q("tse", "SearchToken"))

    def results(self, token, **options):
        result_list = self.search(results_body(token, **options)).find(q("tse", "ResultList"))
        return (result_list.findtext(q("tt", "SearchState")),
                [info.findtext(q("tt", "RecordingToken"))
                 for info in result_list.findall(q("tt", "RecordingInformation"))])


class RecordingService(RecordingsTestCase):

    def test_get_recordings_lists_each_recording_with_its_source_and_track(self):
        items = self.ask(trc("GetRecordings"), RECORDING_PATH).findall(q("trc", "RecordingItem"))
        listed = {}
        for item in items:
            tracks = item.findall(path_of("tt:Tracks", "tt:Track"))
            listed[item.findtext(q("tt", "RecordingToken"))] = (
                item.findtext(path_of("tt:Configuration", "tt:Source", "tt:SourceId")),
                item.findtext(path_of("tt:Configuration", "tt:Content")),
                [(t.findtext(q("tt", "TrackToken")), t.findtext(path_of("tt:Configuration", "tt:TrackType")))
                 for t in tracks])
        self.assertEqual(listed, {
            "Recording-1": ("Camera-1", "Front door", [("VideoTrack", "Video")]),
            "Recording-2": ("Camera-2", "", [("VideoTrack", "Video")]),
            # No media, or media that does not read: a recording without tracks.
            "Recording-3": ("Camera-1", "", []),
            "Recording-4": ("Camera-3", "", []),
        })
        self.assertEqual([item.findtext(q("tt", "RecordingToken")) for item in items], list(RECORDINGS))

    def test_recording_and_track_configuration(self):
        configuration = self.ask(trc("GetRecordingConfiguration", "<trc:RecordingToken>Recording-1"
                                     "</trc:RecordingToken>"), RECORDING_PATH)
        self.assertEqual(configuration.findtext(path_of("trc:RecordingConfiguration", "tt:Source", "tt:Name")),
                         "Camera-1")
        self.assertEqual(configuration.findtext(path_of("trc:RecordingConfiguration", "tt:MaximumRetentionTime")),
                         "PT0S")
        track = self.ask(trc("GetTrackConfiguration", "<trc:RecordingToken>Recording-1</trc:RecordingToken>"
                             "<trc:TrackToken>VideoTrack</trc:TrackToken>"), RECORDING_PATH)
        self.assertEqual(track.findtext(path_of("trc:TrackConfiguration", "tt:TrackType")), "Video")
        self.assertEqual(track.findtext(path_of("trc:TrackConfiguration", "tt:Description")),
                         "H264 320x240, 25 fps")

    def test_unknown_recordings_and_tracks(self):
        cases = {
            "unknown recording": (trc("GetRecordingConfiguration",
                                      "<trc:RecordingToken>Recording-9</trc:RecordingToken>"), NO_RECORDING),
            "no recording token": (trc("GetRecordingConfiguration"), NO_RECORDING),
            "track of an unknown recording": (trc("GetTrackConfiguration",
                                                  "<trc:RecordingToken>Recording-9</trc:RecordingToken>"
                                                  "<trc:TrackToken>VideoTrack</trc:TrackToken>"), NO_RECORDING),
            "unknown track": (trc("GetTrackConfiguration", "<trc:RecordingToken>Recording-1</trc:RecordingToken>"
                                  "<trc:TrackToken>AudioTrack</trc:TrackToken>"), NO_TRACK),
            "track of a recording without media": (trc("GetTrackConfiguration",
                                                       "<trc:RecordingToken>Recording-3</trc:RecordingToken>"
                                                       "<trc:TrackToken>VideoTrack</trc:TrackToken>"), NO_TRACK),
        }
        for case, (body, chain) in cases.items():
            with self.subTest(case):
                self.assertFault(self.daemon.call(body, "viewer", path=RECORDING_PATH), 400, chain)

    def test_operations_on_tracks_are_not_supported(self):
        for operation in ("CreateTrack", "DeleteTrack", "SetTrackConfiguration"):
            with self.subTest(operation):
                self.assertFault(self.daemon.call(trc(operation), "admin", path=RECORDING_PATH), 500,
                                 NOT_SUPPORTED)

    def test_service_capabilities(self):
        capabilities = self.ask(trc("GetServiceCapabilities"), RECORDING_PATH, user=None).find(
            q("trc", "Capabilities"))
        self.assertEqual((capabilities.get("DynamicRecordings"), capabilities.get("DynamicTracks"),
                          capabilities.get("MaxRecordingJobs"), capabilities.get("Encoding")),
                         ("true", "false", "32", "H264"))


class Listings(RecordingsTestCase):

    def test_get_services_lists_each_service_with_its_own_capabilities(self):
        tds = "http://www.onvif.org/ver10/device/wsdl"
        services = self.ask(f'<tds:GetServices xmlns:tds="{tds}"><tds:IncludeCapability>true'
                            '</tds:IncludeCapability></tds:GetServices>', "/onvif/device_service", user=None)
        listed = {entry.findtext("{%s}Namespace" % tds): entry for entry in services}
        for namespace, prefix, path, body in ((TRC, "trc", RECORDING_PATH, trc("GetServiceCapabilities")),
                                              (TSE, "tse", SEARCH_PATH, tse("GetServiceCapabilities"))):
            with self.subTest(namespace):
                entry = listed[namespace]
                self.assertEqual(entry.findtext("{%s}XAddr" % tds), self.daemon.base_url + path)
                own = entry.find("{%s}Capabilities/%s" % (tds, q(prefix, "Capabilities")))
                asked = self.ask(body, path, user=None).find(q(prefix, "Capabilities"))
                self.assertEqual(own.attrib, asked.attrib)


class Summary(RecordingsTestCase):

    def test_the_span_of_all_recordings_and_their_number(self):
        summary = self.search(tse("GetRecordingSummary")).find(q("tse", "Summary"))
        self.assertEqual(time_of(summary, q("tt", "DataFrom")), utc(START_1))
        self.assertNear(time_of(summary, q("tt", "DataUntil")), END_2)
        self.assertEqual(summary.findtext(q("tt", "NumberRecordings")), "4")

    def test_a_device_without_recordings(self):
        self.root.write(RECORDINGS_CONF, "")
        summary = self.search(tse("GetRecordingSummary")).find(q("tse", "Summary"))
        self.assertEqual(summary.findtext(q("tt", "NumberRecordings")), "0")


class RecordingInformation(RecordingsTestCase):

    def information(self, token):
        return self.search(tse("GetRecordingInformation", f"<tse:RecordingToken>{token}</tse:RecordingToken>")
                           ).find(q("tse", "RecordingInformation"))

    def test_a_recording_with_media(self):
        information = self.information("Recording-2")
        self.assertEqual(information.findtext(path_of("tt:Source", "tt:SourceId")), "Camera-2")
        self.assertEqual(time_of(information, q("tt", "EarliestRecording")), utc(START_2))
        self.assertNear(time_of(information, q("tt", "LatestRecording")), END_2)
        self.assertEqual(information.findtext(q("tt", "RecordingStatus")), "Stopped")
        [track] = information.findall(q("tt", "Track"))
        self.assertEqual((track.findtext(q("tt", "TrackToken")), track.findtext(q("tt", "TrackType"))),
                         ("VideoTrack", "Video"))
        self.assertEqual(time_of(track, q("tt", "DataFrom")), utc(START_2))
        self.assertNear(time_of(track, q("tt", "DataTo")), END_2)

    def test_recordings_without_readable_media_have_no_span(self):
        for token in ("Recording-3", "Recording-4"):
            with self.subTest(token):
                information = self.information(token)
                self.assertIsNone(information.find(q("tt", "EarliestRecording")))
                self.assertEqual(information.findall(q("tt", "Track")), [])
                self.assertEqual(information.findtext(q("tt", "RecordingStatus")), "Unknown")

    def test_an_unknown_recording(self):
        answer = self.daemon.call(tse("GetRecordingInformation", "<tse:RecordingToken>nope</tse:RecordingToken>"),
                                  "viewer", path=SEARCH_PATH)
        self.assertFault(answer, 400, NO_RECORDING)

    def test_a_changed_media_file_is_examined_again(self):
        self.assertNear(time_of(self.information("Recording-1"), q("tt", "LatestRecording")), END_1)
        # The shorter clip in the longer one's place.
        self.root.write(f"{MEDIA_DIR}/front.mp4", self.root.read(f"{MEDIA_DIR}/back.mp4"))
        self.assertNear(time_of(self.information("Recording-1"), q("tt", "LatestRecording")),
                        utc(START_1) + datetime.timedelta(seconds=seconds_of("back.mp4")))


class MediaAttributes(RecordingsTestCase):

    def covering(self, at, tokens=()):
        content = "".join(f"<tse:RecordingTokens>{t}</tse:RecordingTokens>" for t in tokens)
        answer = self.search(tse("GetMediaAttributes", f"{content}<tse:Time>{at}</tse:Time>"))
        return {a.findtext(q("tt", "RecordingToken")): a for a in answer.findall(q("tse", "MediaAttributes"))}

    def test_which_recordings_cover_a_time(self):
        cases = {
            ("2026-12-24T08:00:01Z", ()): ["Recording-1"],
            ("2026-12-24T08:00:02.500Z", ()): ["Recording-1", "Recording-2"],
            ("2026-12-24T08:00:02.500Z", ("Recording-2",)): ["Recording-2"],
            ("2026-12-24T08:00:03.500Z", ()): ["Recording-2"],
            ("2026-12-24T07:59:59Z", ()): [],
            ("2026-12-24T08:00:01Z", ("Recording-3",)): [],
        }
        for (at, tokens), expected in cases.items():
            with self.subTest(at=at, tokens=tokens):
                self.assertEqual(list(self.covering(at, tokens)), expected)

    def test_video_attributes_of_the_track(self):
        attributes = self.covering("2026-12-24T08:00:01Z")["Recording-1"]
        video = attributes.find(path_of("tt:TrackAttributes", "tt:VideoAttributes"))
        self.assertEqual((video.findtext(q("tt", "Width")), video.findtext(q("tt", "Height")),
                          video.findtext(q("tt", "Encoding")), float(video.findtext(q("tt", "Framerate")))),
                         ("320", "240", "H264", 25.0))
        # kbit/s, as onvif.xsd counts it: ffprobe's bits per second of the file, in thousands.
        probed = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=bit_rate", "-of", "csv=p=0",
                                 self.root.host_path(f"{MEDIA_DIR}/front.mp4")],
                                capture_output=True, text=True, check=True, timeout=60)
        kbits = int(probed.stdout) / 1000
        self.assertLess(abs(int(video.findtext(q("tt", "Bitrate"))) - kbits), kbits * 0.2)
        self.assertEqual(time_of(attributes, q("tt", "From")), utc(START_1))
        self.assertNear(time_of(attributes, q("tt", "Until")), END_1)

    def test_faults(self):
        cases = {
            "unknown recording": (tse("GetMediaAttributes", "<tse:RecordingTokens>nope</tse:RecordingTokens>"
                                      f"<tse:Time>{START_1}</tse:Time>"), NO_RECORDING),
            "no time": (tse("GetMediaAttributes"), INVALID_ARGUMENT),
        }
        for case, (body, chain) in cases.items():
            with self.subTest(case):
                self.assertFault(self.daemon.call(body, "viewer", path=SEARCH_PATH), 400, chain)


class RecordingStatus(RecordingsTestCase):
    """A recording is Recording while the running recorder publishes an
    Active job recording into it; GetRecordingInformation, the results of
    a search and its information filter say the same."""

    def statuses(self):
        found = {}
        for token in RECORDINGS:
            information = self.search(tse("GetRecordingInformation",
                                          f"<tse:RecordingToken>{token}</tse:RecordingToken>"))
            found[token] = information.findtext(path_of("tse:RecordingInformation", "tt:RecordingStatus"))
        search = self.find()
        results = self.search(results_body(search)).find(q("tse", "ResultList"))
        self.assertEqual({i.findtext(q("tt", "RecordingToken")): i.findtext(q("tt", "RecordingStatus"))
                          for i in results.findall(q("tt", "RecordingInformation"))}, found)
        extra = ("<tt:RecordingInformationFilter>boolean(//RecordingInformation[RecordingStatus = "
                 "&quot;Recording&quot;])</tt:RecordingInformationFilter>")
        filtered = self.search(find_recordings_body(extra=extra)).findtext(q("tse", "SearchToken"))
        self.assertEqual(self.results(filtered)[1], sorted(t for t, status in found.items() if status == "Recording"))
        return found

    def test_a_recording_is_recording_while_an_active_job_records_into_it(self):
        recorder = StandInRecorder(self.root)
        self.addCleanup(recorder.stop)
        stored = {"Recording-1": "Stopped", "Recording-2": "Stopped", "Recording-3": "Unknown",
                  "Recording-4": "Unknown"}
        recorder.publish({"RecordingJob_00000001": job_state("Active", "Recording-1", "Receiver_00000001"),
                          "RecordingJob_00000003": job_state("Active", "Recording-3", "Receiver_00000001")})
        # No recorder runs: the file is stale.
        self.assertEqual(self.statuses(), stored)
        recorder.start()
        self.assertEqual(self.statuses(), dict(stored, **{"Recording-1": "Recording", "Recording-3": "Recording"}))
        for state in ("Idle", "Error"):
            with self.subTest(state):
                recorder.publish({"RecordingJob_00000001": job_state(state, "Recording-1", "Receiver_00000001")})
                self.assertEqual(self.statuses(), stored)


class FindRecordings(RecordingsTestCase):

    def test_scopes_narrow_the_search(self):
        cases = {
            "everything": ({}, list(RECORDINGS)),
            "one source": ({"sources": ["Camera-1"]}, ["Recording-1", "Recording-3"]),
            "two sources": ({"sources": ["Camera-2", "Camera-3"]}, ["Recording-2", "Recording-4"]),
            "recordings": ({"recordings": ["Recording-4", "Recording-2"]}, ["Recording-2", "Recording-4"]),
            "a source among recordings": ({"sources": ["Camera-1"], "recordings": ["Recording-2", "Recording-3"]},
                                          ["Recording-3"]),
            "an unknown source": ({"sources": ["Camera-9"]}, []),
            "at most two": ({"max_matches": 2}, ["Recording-1", "Recording-2"]),
        }
        for case, (scope, expected) in cases.items():
            with self.subTest(case):
                self.assertEqual(self.results(self.find(**scope)), ("Completed", expected))

    def test_information_filters_narrow_the_search(self):
        cases = {
            "a video track": ('boolean(//Track[TrackType = "Video"])', ["Recording-1", "Recording-2"]),
            "a source's name": ('boolean(//Source[Name = "Camera-1"])', ["Recording-1", "Recording-3"]),
            "a description": ("boolean(//Source[Description = 'Front door'])", ["Recording-1"]),
            "a path of elements": ('boolean(//Source/Name[SourceId != "Camera-1"])', []),
            "the status, Unknown without readable media": (
                'boolean(//RecordingInformation[RecordingStatus = "Unknown"])', ["Recording-3", "Recording-4"]),
            "contains": ('contains(//Source/Name, "era-2")', ["Recording-2"]),
            "not": ('not(boolean(//Track[TrackType = "Video"]))', ["Recording-3", "Recording-4"]),
            "and binds closer than or": ('boolean(//Source[Name = "Camera-3"]) or boolean(//Source[Name = '
                                         '"Camera-1"]) and boolean(//Track[TrackType = "Video"])',
                                         ["Recording-1", "Recording-4"]),
            "brackets": ('(boolean(//Source[Name = "Camera-3"]) or boolean(//Source[Name = "Camera-1"])) and '
                         'boolean(//Track[TrackType = "Video"])', ["Recording-1"]),
            "items, which recordings have none": ('boolean(//SimpleItem[@Name = "x" and @Value >= "1"])', []),
            "beside a scope": ('boolean(//Track[TrackType = "Video"])', ["Recording-2"], ["Camera-2", "Camera-3"]),
            "before MaxMatches": ('not(boolean(//Source[Name = "Camera-1"]))', ["Recording-2"], (), 1),
        }
        for case, given in cases.items():
            # Sources and MaxMatches are optional at the end of a case.
            expression, expected, sources, max_matches = (*given, *((), None)[len(given) - 2:])
            with self.subTest(case):
                extra = f"<tt:RecordingInformationFilter>{xml_escape(expression)}</tt:RecordingInformationFilter>"
                token = self.search(find_recordings_body(sources=sources, extra=extra, max_matches=max_matches)
                                    ).findtext(q("tse", "SearchToken"))
                self.assertEqual(self.results(token), ("Completed", expected))

    def test_filters_outside_the_dialect_are_refused(self):
        for expression in ("", "true()", "//Track", "boolean(//Track)", "count(//Track) > 0",
                           'boolean(//Track[TrackType = "Video"]) and', 'boolean(//Track[TrackType = "Video")',
                           'boolean(/Track[TrackType = "Video"])', 'boolean(//Track[TrackType])',
                           'boolean(//Track[TrackType = Video])', 'boolean(//SimpleItem[@Name != "x"])',
                           'boolean(//Track[TrackType = "Video"] | //Source)', 'contains(//Source/Name, Name)',
                           'boolean(//tt:Track[TrackType = "Video"])', 'document("/etc/passwd")',
                           "not(" * 40 + 'boolean(//Track[TrackType = "Video"])' + ")" * 40,
                           'boolean(//Track[TrackType = "' + "x" * 5000 + '"])'):
            with self.subTest(expression=expression[:60]):
                extra = f"<tt:RecordingInformationFilter>{xml_escape(expression)}</tt:RecordingInformationFilter>"
                self.assertFault(self.daemon.call(find_recordings_body(extra=extra), "viewer", path=SEARCH_PATH),
                                 400, INVALID_ARGUMENT)

    def test_results_are_handed_out_in_parts_at_once(self):
        token = self.find()
        self.assertEqual(self.search(token_body("GetSearchState", token)).findtext(q("tse", "State")),
                         "Searching")
        # A WaitTime far beyond the client's patience: nothing is waited for.
        self.assertEqual(self.results(token, max_results=3, wait_time="PT1H"),
                         ("Searching", ["Recording-1", "Recording-2", "Recording-3"]))
        self.assertEqual(self.results(token, max_results=3), ("Completed", ["Recording-4"]))
        self.assertEqual(self.results(token), ("Completed", []))
        self.assertEqual(self.search(token_body("GetSearchState", token)).findtext(q("tse", "State")),
                         "Completed")
        information = self.search(results_body(self.find(recordings=["Recording-1"]))).find(
            path_of("tse:ResultList", "tt:RecordingInformation"))
        self.assertNear(time_of(information, q("tt", "LatestRecording")), END_1)

    def test_an_ended_search_is_gone(self):
        token = self.find()
        ended = self.search(token_body("EndSearch", token))
        self.assertIsNotNone(utc(ended.findtext(q("tse", "Endpoint"))))
        for operation in ("GetSearchState", "EndSearch", "GetRecordingSearchResults"):
            with self.subTest(operation):
                self.assertFault(self.daemon.call(token_body(operation, token), "viewer", path=SEARCH_PATH),
                                 400, INVALID_TOKEN)

    def test_faults(self):
        token = self.find()
        cases = {
            "unknown token": (results_body("Search-0123456789abcdef0123456789abcdef"), 400, INVALID_TOKEN),
            "no token": (tse("GetSearchState"), 400, INVALID_TOKEN),
            "MaxResults below 1": (results_body(token, max_results=0), 400, INVALID_ARGUMENT),
            "no KeepAliveTime": (tse("FindRecordings", "<tse:Scope/>"), 400, INVALID_ARGUMENT),
            "KeepAliveTime no duration": (find_recordings_body(keep_alive="soon"), 400, INVALID_ARGUMENT),
            "negative MaxMatches": (find_recordings_body(max_matches=-1), 400, INVALID_ARGUMENT),
            "no scope": (tse("FindRecordings", "<tse:KeepAliveTime>PT10S</tse:KeepAliveTime>"), 400,
                         INVALID_ARGUMENT),
        }
        for case, (body, status, chain) in cases.items():
            with self.subTest(case):
                self.assertFault(self.daemon.call(body, "viewer", path=SEARCH_PATH), status, chain)

    def test_other_searches_are_not_supported(self):
        for operation in ("FindPTZPosition", "GetPTZPositionSearchResults", "FindMetadata",
                          "GetMetadataSearchResults"):
            with self.subTest(operation):
                self.assertFault(self.daemon.call(tse(operation), "viewer", path=SEARCH_PATH), 500, NOT_SUPPORTED)

    def test_tokens_are_unguessable(self):
        tokens = {self.find() for _ in range(8)}
        self.assertEqual(len(tokens), 8)
        for token in tokens:
            self.assertRegex(token, r"^Search-[0-9a-f]{32}$")


WSNT = "http://docs.oasis-open.org/wsn/b-2"
RECORDING_STATE = "tns1:RecordingHistory/Recording/State"
TRACK_STATE = "tns1:RecordingHistory/Track/State"


def find_events_body(start, end=None, start_state=False, topics=None, sources=(), max_matches=None,
                     keep_alive="PT10S", search_filter=None):
    end_point = f"<tse:EndPoint>{end}</tse:EndPoint>" if end else ""
    scope = "".join(f"<tt:IncludedSources><tt:Token>{s}</tt:Token></tt:IncludedSources>" for s in sources)
    if search_filter is None:
        # topics: one expression or a tuple of them.
        expressions = () if topics is None else topics if isinstance(topics, tuple) else (topics,)
        search_filter = "".join(
            f'<wsnt:TopicExpression xmlns:wsnt="{WSNT}" xmlns:tns1="http://www.onvif.org/ver10/topics" '
            f'Dialect="http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet">{each}</wsnt:TopicExpression>'
            for each in expressions)
    matches = f"<tse:MaxMatches>{max_matches}</tse:MaxMatches>" if max_matches is not None else ""
    return tse("FindEvents", f"<tse:StartPoint>{start}</tse:StartPoint>{end_point}<tse:Scope>{scope}</tse:Scope>"
                             f"<tse:SearchFilter>{search_filter}</tse:SearchFilter>"
                             f"<tse:IncludeStartState>{str(start_state).lower()}</tse:IncludeStartState>"
                             f"{matches}<tse:KeepAliveTime>{keep_alive}</tse:KeepAliveTime>")


class FindEvents(RecordingsTestCase):
    """The history of Recording-1 (data 08:00:00 to 08:00:03) and Recording-2
    (08:00:02 to 08:00:04); the others have no data and no history."""

    def events(self, **search):
        token = self.search(find_events_body(**search)).findtext(q("tse", "SearchToken"))
        result_list = self.search(tse("GetEventSearchResults", f"<tse:SearchToken>{token}</tse:SearchToken>"))
        result_list = result_list.find(q("tse", "ResultList"))
        self.assertEqual(result_list.findtext(q("tt", "SearchState")), "Completed")
        found = []
        for result in result_list.findall(q("tt", "Result")):
            message = result.find(f"{q('tt', 'Event')}/{{{WSNT}}}Message/{q('tt', 'Message')}")
            topic = result.findtext(f"{q('tt', 'Event')}/{{{WSNT}}}Topic").strip()
            value = message.find(f"{q('tt', 'Data')}/{q('tt', 'SimpleItem')}").get("Value")
            source = {i.get("Name"): i.get("Value") for i in message.findall(f"{q('tt', 'Source')}/{q('tt', 'SimpleItem')}")}
            self.assertEqual(source.get("RecordingToken"), result.findtext(q("tt", "RecordingToken")))
            self.assertEqual(source.get("Track", ""), result.findtext(q("tt", "TrackToken")) or "")
            # The event's time is the recording's, not when it was found.
            self.assertEqual(utc(message.get("UtcTime")), time_of(result, q("tt", "Time")))
            found.append((result.findtext(q("tt", "RecordingToken")), "track" if topic == TRACK_STATE else "recording",
                          value, result.findtext(q("tt", "StartStateEvent")) == "true",
                          time_of(result, q("tt", "Time")).strftime("%H:%M:%S")))
        return found

    def test_the_history_searched_forward_and_backward(self):
        on_1 = [("Recording-1", "recording", "true", False, "08:00:00"),
                ("Recording-1", "track", "true", False, "08:00:00")]
        on_2 = [("Recording-2", "recording", "true", False, "08:00:02"),
                ("Recording-2", "track", "true", False, "08:00:02")]
        off_1 = [("Recording-1", "track", "false", False, "08:00:03"),
                 ("Recording-1", "recording", "false", False, "08:00:03")]
        off_2 = [("Recording-2", "track", "false", False, "08:00:04"),
                 ("Recording-2", "recording", "false", False, "08:00:04")]
        cases = {
            "forward, to the end": ({"start": "2026-12-24T07:00:00Z"}, on_1 + on_2 + off_1 + off_2),
            "backward": ({"start": "2026-12-24T09:00:00Z", "end": "2026-12-24T07:00:00Z"},
                         off_2 + off_1 + on_2 + on_1),
            "a window": ({"start": "2026-12-24T08:00:01Z", "end": "2026-12-24T08:00:03.5Z"}, on_2 + off_1),
            "forward with the start state": (
                {"start": "2026-12-24T08:00:01Z", "end": "2026-12-24T08:00:02.5Z", "start_state": True},
                [("Recording-1", "recording", "true", True, "08:00:01"),
                 ("Recording-1", "track", "true", True, "08:00:01"),
                 ("Recording-2", "recording", "false", True, "08:00:01"),
                 ("Recording-2", "track", "false", True, "08:00:01")] + on_2),
            "backward with the start state": (
                {"start": "2026-12-24T08:00:03.5Z", "end": "2026-12-24T08:00:01Z", "start_state": True},
                [("Recording-1", "recording", "false", True, "08:00:03"),
                 ("Recording-1", "track", "false", True, "08:00:03"),
                 ("Recording-2", "recording", "true", True, "08:00:03"),
                 ("Recording-2", "track", "true", True, "08:00:03")] + off_1 + on_2),
            "one topic": ({"start": "2026-12-24T07:00:00Z", "topics": RECORDING_STATE},
                          [on_1[0], on_2[0], off_1[1], off_2[1]]),
            "a topic the history has not": ({"start": "2026-12-24T07:00:00Z",
                                             "topics": "tns1:RecordingConfig//."}, []),
            # Several expressions: an event must satisfy each.
            "two expressions, both taking one topic": (
                {"start": "2026-12-24T07:00:00Z", "topics": ("tns1:RecordingHistory//.", RECORDING_STATE)},
                [on_1[0], on_2[0], off_1[1], off_2[1]]),
            "two expressions no topic satisfies both": (
                {"start": "2026-12-24T07:00:00Z", "topics": (RECORDING_STATE, TRACK_STATE)}, []),
            "one source": ({"start": "2026-12-24T07:00:00Z", "sources": ["Camera-2"]}, on_2 + off_2),
            "message content": ({"start": "2026-12-24T07:00:00Z", "search_filter": (
                f'<wsnt:MessageContent xmlns:wsnt="{WSNT}" Dialect="http://www.onvif.org/ver10/tev/'
                'messageContentFilter/ItemFilter">boolean(//tt:SimpleItem[@Name="IsDataPresent" and '
                '@Value="false"])</wsnt:MessageContent>')}, [off_1[0], off_2[0]]),
            "at most three": ({"start": "2026-12-24T07:00:00Z", "max_matches": 3}, on_1 + on_2[:1]),
            "after all data": ({"start": "2026-12-24T09:00:00Z"}, []),
        }
        for case, (search, expected) in cases.items():
            with self.subTest(case):
                self.assertEqual(self.events(**search), expected)

    def test_an_event_search_is_a_search_as_the_others(self):
        token = self.search(find_events_body("2026-12-24T07:00:00Z")).findtext(q("tse", "SearchToken"))
        state = self.search(token_body("GetSearchState", token)).findtext(q("tse", "State"))
        self.assertEqual(state, "Searching")
        first = self.search(tse("GetEventSearchResults", f"<tse:SearchToken>{token}</tse:SearchToken>"
                                                         "<tse:MaxResults>5</tse:MaxResults>"))
        self.assertEqual(len(first.findall(f"{q('tse', 'ResultList')}/{q('tt', 'Result')}")), 5)
        self.assertEqual(first.findtext(f"{q('tse', 'ResultList')}/{q('tt', 'SearchState')}"), "Searching")
        self.search(token_body("EndSearch", token))
        recording_search = self.find()
        for body in (tse("GetEventSearchResults", f"<tse:SearchToken>{token}</tse:SearchToken>"),
                     tse("GetEventSearchResults", f"<tse:SearchToken>{recording_search}</tse:SearchToken>")):
            self.assertFault(self.daemon.call(body, "viewer", path=SEARCH_PATH), 400, INVALID_TOKEN)

    def test_faults(self):
        start = "2026-12-24T07:00:00Z"
        cases = {
            "no scope": (tse("FindEvents", f"<tse:StartPoint>{start}</tse:StartPoint><tse:IncludeStartState>false"
                                           "</tse:IncludeStartState><tse:KeepAliveTime>PT10S</tse:KeepAliveTime>"),
                         400, INVALID_ARGUMENT),
            "no keep-alive time": (find_events_body(start, keep_alive="soon"), 400, INVALID_ARGUMENT),
            "an unknown dialect": (find_events_body(start, search_filter=(
                f'<wsnt:TopicExpression xmlns:wsnt="{WSNT}" Dialect="urn:x">a</wsnt:TopicExpression>')),
                400, INVALID_ARGUMENT),
            "a message content filter outside its dialect": (find_events_body(start, search_filter=(
                f'<wsnt:MessageContent xmlns:wsnt="{WSNT}" Dialect="http://www.onvif.org/ver10/tev/'
                f'messageContentFilter/ItemFilter">boolean(//tt:SimpleItem)</wsnt:MessageContent>')),
                400, INVALID_ARGUMENT),
            "an information filter outside the dialect": (find_events_body(start).replace(
                "<tse:Scope>", "<tse:Scope><tt:RecordingInformationFilter>true()</tt:RecordingInformationFilter>"),
                400, INVALID_ARGUMENT),
            "an unknown search": (tse("GetEventSearchResults", "<tse:SearchToken>Search-0</tse:SearchToken>"),
                                  400, INVALID_TOKEN),
        }
        for case, (body, status, chain) in cases.items():
            with self.subTest(case):
                self.assertFault(self.daemon.call(body, "viewer", path=SEARCH_PATH), status, chain)


class BoundedSearches(RecordingsTestCase):

    def test_a_search_ends_after_its_keep_alive_time(self):
        token = self.find(keep_alive="PT1S")
        kept = self.find(keep_alive="PT60S")
        time.sleep(2.5)
        self.assertFault(self.daemon.call(token_body("GetSearchState", token), "viewer", path=SEARCH_PATH),
                         400, INVALID_TOKEN)
        self.assertEqual(self.results(kept), ("Completed", list(RECORDINGS)))

    def test_searches_never_ended_stay_bounded(self):
        # What keeps memory flat is that the oldest make room: the latest to
        # go is told so, the long gone are unknown, the newest stay and new
        # searches work. (The process's size is no measure here: sanitizers
        # hold freed memory back.)
        tokens = [self.find(keep_alive="PT1H") for _ in range(1000)]
        cases = {
            "the oldest still open": (tokens[-OPEN_SEARCHES], None),
            "the latest to make room": (tokens[-OPEN_SEARCHES - 1], (500, PUSHED_OUT)),
            "long gone": (tokens[0], (400, INVALID_TOKEN)),
        }
        for case, (token, fault) in cases.items():
            with self.subTest(case):
                answer = self.daemon.call(token_body("GetSearchState", token), "viewer", path=SEARCH_PATH)
                if fault:
                    self.assertFault(answer, *fault)
                else:
                    self.assertAnswered(answer)
        self.assertEqual(self.results(self.find()), ("Completed", list(RECORDINGS)))


class Access(RecordingsTestCase):

    def test_levels_needed_by_each_operation(self):
        token = self.find()
        cases = {
            (RECORDING_PATH, trc("GetServiceCapabilities")): None,
            (SEARCH_PATH, tse("GetServiceCapabilities")): None,
            (RECORDING_PATH, trc("GetRecordings")): "viewer",
            (RECORDING_PATH, trc("GetRecordingConfiguration",
                                 "<trc:RecordingToken>Recording-1</trc:RecordingToken>")): "viewer",
            (RECORDING_PATH, trc("GetTrackConfiguration", "<trc:RecordingToken>Recording-1</trc:RecordingToken>"
                                 "<trc:TrackToken>VideoTrack</trc:TrackToken>")): "viewer",
            (SEARCH_PATH, tse("GetRecordingSummary")): "viewer",
            (SEARCH_PATH, tse("GetRecordingInformation",
                              "<tse:RecordingToken>Recording-1</tse:RecordingToken>")): "viewer",
            (SEARCH_PATH, tse("GetMediaAttributes", f"<tse:Time>{START_1}</tse:Time>")): "viewer",
            (SEARCH_PATH, find_recordings_body()): "viewer",
            (SEARCH_PATH, results_body(token)): "viewer",
            (SEARCH_PATH, token_body("GetSearchState", token)): "viewer",
        }
        for (path, body), least in cases.items():
            with self.subTest(body[:60]):
                if least is None:
                    self.assertAnswered(self.daemon.call(body, None, path=path))
                else:
                    self.assertChallenged(self.daemon.call(body, None, path=path))
                    self.assertAnswered(self.daemon.call(body, least, path=path))
        self.assertChallenged(self.daemon.call(token_body("EndSearch", token), None, path=SEARCH_PATH))
        self.assertAnswered(self.daemon.call(token_body("EndSearch", token), "viewer", path=SEARCH_PATH))

    def test_found_by_namespace_at_every_service_path(self):
        for path in ("/onvif/device_service", "/onvif/services", RECORDING_PATH, SEARCH_PATH):
            with self.subTest(path):
                self.assertAnswered(self.daemon.call(tse("GetRecordingSummary"), "viewer", path=path))
                self.assertAnswered(self.daemon.call(trc("GetRecordings"), "viewer", path=path))


if __name__ == "__main__":
    unittest.main()
