"""The recordings index wsd keeps: media facts learnt once per file and read
back after a restart, a changed file learnt again and a removed one
forgotten, a probe that hangs or dies costing only its file, thousands of
recordings answered with the right counts and spans, a recordings
configuration past the size of common configuration files, and a stop that
does not wait for what is being learnt."""

import datetime
import os
import signal
import time
import unittest

from device import RECORDINGS_CONF, WSD, Daemon, DeviceTestCase, client
from recordings_media import Clips, MEDIA_DIR, install_many, many_start, recordings_conf, seconds_of, utc

TRC = "http://www.onvif.org/ver10/recording/wsdl"
TSE = "http://www.onvif.org/ver10/search/wsdl"
TDS = "http://www.onvif.org/ver10/device/wsdl"
TT = client.TT
HERE = os.path.dirname(os.path.abspath(__file__))
FAULT_PROBE = os.path.join(HERE, "..", "support", "fault_probe.py")
MEDIA_PROBE = os.path.join(os.path.dirname(WSD), "media_probe")
INDEX = "/var/lib/wsd/media-index"
MANY = 2000
SLACK = datetime.timedelta(seconds=0.1)
# Generous for a loaded machine: the stop is asked to take under a second.
STOP_BOUND = 5
# Answers wait at most 5 s for facts being learnt; a stalled probe must not
# hold them longer.
ANSWER_BOUND = 20

clips = None


def setUpModule():
    global clips
    clips = Clips()


def tearDownModule():
    clips.cleanup()


def q(prefix, name):
    return "{%s}%s" % ({"trc": TRC, "tse": TSE, "tt": TT}[prefix], name)


def summary_body():
    return f'<tse:GetRecordingSummary xmlns:tse="{TSE}"/>'


def information_body(token):
    return (f'<tse:GetRecordingInformation xmlns:tse="{TSE}"><tse:RecordingToken>{token}'
            '</tse:RecordingToken></tse:GetRecordingInformation>')


class IndexTestCase(DeviceTestCase):

    def ask(self, body, path="/onvif/search_service"):
        answer = self.daemon.call(body, "viewer", path=path)
        self.assertIsNone(answer.fault, answer.body)
        return answer.body_element()

    def summary(self):
        summary = self.ask(summary_body()).find(q("tse", "Summary"))
        return (int(summary.findtext(q("tt", "NumberRecordings"))), utc(summary.findtext(q("tt", "DataFrom"))),
                utc(summary.findtext(q("tt", "DataUntil"))))

    def latest(self, token):
        """The end of the recording's data, None when it has none."""
        text = self.ask(information_body(token)).findtext(f"{q('tse', 'RecordingInformation')}/"
                                                          f"{q('tt', 'LatestRecording')}")
        return utc(text) if text else None

    def restart(self, *extra):
        self.assertEqual(self.daemon.stop(), 0, self.daemon.stderr_text())
        self.daemon = Daemon(self.root, extra_args=extra)
        self.daemon.start()


class FaultProbe:
    """A probe that logs every file it is asked for, hangs on files named
    "hang…" and dies on files named "crash…"."""

    def __init__(self, root):
        self.log = os.path.join(root.scratch, "probe.log")
        self.path = os.path.join(root.scratch, "fault_probe")
        with open(self.path, "w") as stream:
            stream.write(f"#!/bin/sh\nFAULT_PROBE_LOG='{self.log}' exec python3 '{FAULT_PROBE}' "
                         f"'{MEDIA_PROBE}' \"$@\"\n")
        os.chmod(self.path, 0o700)

    def arguments(self):
        return ("--media-probe", self.path)

    def examined(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as stream:
            return [os.path.basename(line.rstrip("\n")) for line in stream]


class KeptIndex(IndexTestCase):

    def prepare_root(self, root):
        clips.install(root)
        root.write(RECORDINGS_CONF, recordings_conf({
            "Front": {"File": f"{MEDIA_DIR}/front.mp4", "StartTime": "2026-12-24T08:00:00Z"},
            "Back": {"File": f"{MEDIA_DIR}/back.mp4", "StartTime": "2026-12-24T09:00:00Z"}}))

    def test_kept_across_a_restart_learnt_again_on_change_forgotten_when_removed(self):
        front_end = utc("2026-12-24T08:00:00Z") + datetime.timedelta(seconds=seconds_of("front.mp4"))
        self.assertLessEqual(abs(self.latest("Front") - front_end), SLACK)
        self.assertIsNotNone(self.latest("Back"))
        probe = FaultProbe(self.root)
        # The index is kept as wsd stops.
        self.restart(*probe.arguments())
        self.assertTrue(os.path.exists(self.root.host_path(INDEX)))
        self.assertEqual(self.summary()[0], 2)
        self.assertLessEqual(abs(self.latest("Front") - front_end), SLACK)
        self.assertEqual(probe.examined(), [], "examined again after the restart")

        # The shorter clip in the longer one's place.
        self.root.write(f"{MEDIA_DIR}/front.mp4", self.root.read(f"{MEDIA_DIR}/back.mp4"))
        back_length = datetime.timedelta(seconds=seconds_of("back.mp4"))
        self.assertLessEqual(abs(self.latest("Front") - (utc("2026-12-24T08:00:00Z") + back_length)), SLACK)
        self.assertEqual(probe.examined(), ["front.mp4"])

        os.remove(self.root.host_path(f"{MEDIA_DIR}/back.mp4"))
        self.assertIsNone(self.latest("Back"))
        self.restart(*probe.arguments())
        with open(self.root.host_path(INDEX)) as stream:
            self.assertNotIn("back.mp4", stream.read(), "a removed file is still kept")
        self.assertEqual(probe.examined(), ["front.mp4"])


class FaultyProbe(IndexTestCase):

    def prepare_root(self, root):
        clips.install(root)
        media = root.host_path(MEDIA_DIR)
        for name in ("hang.mp4", "crash.mp4", "after.mp4"):
            with open(os.path.join(media, "front.mp4"), "rb") as source, \
                    open(os.path.join(media, name), "wb") as copy:
                copy.write(source.read())
        root.write(RECORDINGS_CONF, recordings_conf({
            token: {"File": f"{MEDIA_DIR}/{token.lower()}.mp4", "StartTime": "2026-12-24T08:00:00Z"}
            for token in ("Hang", "Crash", "After")}))

    def create_daemon(self, root):
        self.probe = FaultProbe(root)
        return Daemon(root, extra_args=self.probe.arguments())

    def test_a_probe_that_hangs_or_dies_does_not_stall_answers_or_the_stop(self):
        began = time.monotonic()
        count, _, _ = self.summary()
        self.assertEqual(count, 3)
        self.assertLess(time.monotonic() - began, ANSWER_BOUND)
        # With a probe per core the hang holds one of them; the rest are learnt.
        deadline = time.monotonic() + ANSWER_BOUND
        while self.latest("After") is None and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertIsNotNone(self.latest("After"))
        self.assertIsNone(self.latest("Crash"), "a file that kills the probe is taken as unreadable")
        self.assertIn("hang.mp4", self.probe.examined())
        # The probe still hangs on its file.
        began = time.monotonic()
        self.daemon.process.send_signal(signal.SIGTERM)
        self.daemon.process.wait(timeout=30)
        self.assertLess(time.monotonic() - began, STOP_BOUND, "the stop waited for the hung probe")
        self.assertEqual(self.daemon.process.returncode, 0, self.daemon.stderr_text())


class ManyRecordings(IndexTestCase):

    def prepare_root(self, root):
        root.write(RECORDINGS_CONF, install_many(root, clips.path_of("back.mp4"), MANY))

    def test_every_operation_answers_for_thousands_with_the_right_counts_and_spans(self):
        # Learnt at the device's pace; the answers are complete once it is.
        deadline = time.monotonic() + 300
        while True:
            recordings = self.ask(f'<trc:GetRecordings xmlns:trc="{TRC}"/>', "/onvif/recording_service")
            tracks = recordings.findall(f".//{q('tt', 'Track')}")
            if len(tracks) == MANY or time.monotonic() > deadline:
                break
            time.sleep(1)
        self.assertEqual(len(recordings.findall(q("trc", "RecordingItem"))), MANY)
        self.assertEqual(len(tracks), MANY)
        count, data_from, data_until = self.summary()
        self.assertEqual(count, MANY)
        self.assertEqual(data_from, many_start(0))
        last_end = many_start(MANY - 1) + datetime.timedelta(seconds=seconds_of("back.mp4"))
        self.assertLessEqual(abs(data_until - last_end), SLACK)

        token = self.ask(f'<tse:FindRecordings xmlns:tse="{TSE}" xmlns:tt="{TT}"><tse:Scope>'
                         '<tt:IncludedSources><tt:Token>Camera-3</tt:Token></tt:IncludedSources></tse:Scope>'
                         '<tse:KeepAliveTime>PT30S</tse:KeepAliveTime></tse:FindRecordings>'
                         ).findtext(q("tse", "SearchToken"))
        found = []
        while True:
            page = self.ask(f'<tse:GetRecordingSearchResults xmlns:tse="{TSE}"><tse:SearchToken>{token}'
                            '</tse:SearchToken><tse:MaxResults>50</tse:MaxResults>'
                            '</tse:GetRecordingSearchResults>').find(q("tse", "ResultList"))
            found += [info.findtext(q("tt", "RecordingToken")) for info in page.findall(q("tt", "RecordingInformation"))]
            if page.findtext(q("tt", "SearchState")) == "Completed":
                break
        self.assertEqual(found, [f"Recording-{n}" for n in range(3, MANY, 16)])
        self.ask(f'<tse:EndSearch xmlns:tse="{TSE}"><tse:SearchToken>{token}</tse:SearchToken></tse:EndSearch>')
        self.assertLessEqual(abs(self.latest(f"Recording-{MANY - 1}") - last_end), SLACK)


class LargeConfiguration(IndexTestCase):
    """10,000 recordings with a source and a description: over the 1 MiB
    that bounds common configuration files."""

    def prepare_root(self, root):
        root.write(RECORDINGS_CONF, recordings_conf({
            f"Recording-{n}": {"Source": f"Camera-{n % 16}",
                               "Description": f"Stored recording number {n}, north entrance, front door, day shift"}
            for n in range(10000)}))
        self.assertGreater(os.path.getsize(root.host_path(RECORDINGS_CONF)), 1024 * 1024)

    def test_is_read_and_a_broken_one_leaves_the_device_service_answering(self):
        self.assertEqual(self.summary()[0], 10000)
        answer = self.daemon.call(client.get_replay_uri_body("Recording-9999"), "viewer")
        self.assertIsNone(answer.fault, answer.body)
        device_information = f'<tds:GetDeviceInformation xmlns:tds="{TDS}"/>'
        self.root.write(RECORDINGS_CONF, "this is no key-file\n")
        answer = self.daemon.call(summary_body(), "viewer", path="/onvif/search_service")
        self.assertIsNotNone(answer.fault)
        self.assertIsNone(self.daemon.call(device_information, "viewer", path="/onvif/device_service").fault)


if __name__ == "__main__":
    unittest.main()
