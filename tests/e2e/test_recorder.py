"""recorderd: recording jobs pulled from live cameras on loopback into
Matroska segments that play, listed as they grow, followed as the jobs
change, kept within retention and the disk budget, and unharmed by cameras
that go away, refuse the login, send another codec or noise, by a full disk
and by SIGKILL."""

import configparser
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from datetime import datetime, timezone

from recording_camera import Camera, GarbageCamera, free_port

RECORDERD = os.environ["ZOZ_RECORDERD"]
# Bounds waits for what a loaded machine does slowly; no test reads timing.
GUARD_SECONDS = 60
JOBS_CONF = "etc/ws/onvif/recording_jobs.conf"
RECEIVERS_CONF = "etc/ws/onvif/receivers.conf"
RECORDINGS_CONF = "etc/ws/onvif/recordings.conf"
STATE_CONF = "var/lib/ws/recorder/state.conf"
MEDIA = "var/lib/ws/recordings"
GAP_SECONDS = 0.1
SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                     "WARNING: ThreadSanitizer")


def parse_time(text):
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc).timestamp()


def key_file(groups):
    return "".join("[{}]\n{}\n".format(name, "".join(f"{key}={value}\n" for key, value in keys.items()))
                   for name, keys in groups.items())


def read_key_file(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    try:
        with open(path) as stream:
            parser.read_file(stream)
    except FileNotFoundError:
        return {}
    return {name: dict(parser[name]) for name in parser.sections()}


def probe(path):
    """The frames ffprobe decodes from the file, and its stream's facts."""
    probed = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
         "-show_entries", "stream=codec_name,width,height,nb_read_frames,start_time", "-of", "json", path],
        capture_output=True, text=True, timeout=GUARD_SECONDS)
    if probed.returncode != 0:
        return None
    streams = json.loads(probed.stdout).get("streams", [])
    return streams[0] if streams else None


def file_duration(path):
    """The length the file's own header gives (ffprobe's format duration)."""
    probed = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                            capture_output=True, text=True, timeout=GUARD_SECONDS, check=True)
    return float(probed.stdout.strip())


class RecorderRoot:
    """A device root holding the files wsd writes: receivers, recordings
    and jobs."""

    def __init__(self):
        self._scratch = tempfile.TemporaryDirectory(prefix="zoz-recorder-")
        self.path = os.path.join(self._scratch.name, "root")
        os.makedirs(os.path.join(self.path, "etc/ws/onvif"))
        self.receivers, self.recordings, self.jobs = {}, {}, {}

    def host(self, relative):
        return os.path.join(self.path, relative)

    def _write(self, relative, groups, mode=0o644):
        # Replaced whole, as the parameter-file library does.
        path = self.host(relative)
        with open(path + ".new", "w") as stream:
            stream.write(key_file(groups))
        os.chmod(path + ".new", mode)
        os.replace(path + ".new", path)

    def add_receiver(self, token, uri, user="", password="", mode="AlwaysConnect"):
        self.receivers[token] = {"Mode": mode, "MediaUri": uri, "Stream": "RTP-Unicast", "Protocol": "RTSP",
                                 "User": user, "Password": password, "AutoCreated": "false"}
        self._write(RECEIVERS_CONF, self.receivers, 0o600)

    def add_recording(self, token, retention=None):
        self.recordings[token] = {"Source": "camera", "Description": "test"}
        if retention is not None:
            self.recordings[token]["MaximumRetentionTime"] = retention
        self._write(RECORDINGS_CONF, self.recordings)

    def add_job(self, token, recording, receiver, mode="Active"):
        self.jobs[token] = {"Recording": recording, "Mode": mode, "Priority": "1", "Receiver": receiver,
                            "AutoCreatedReceiver": "false", "SourceTag": "video"}
        self._write(JOBS_CONF, self.jobs)

    def set_mode(self, job, mode):
        self.jobs[job]["Mode"] = mode
        self._write(JOBS_CONF, self.jobs)

    def folder(self, recording):
        return self.host(os.path.join(MEDIA, recording))

    def segments(self, recording):
        return read_key_file(os.path.join(self.folder(recording), "segments.conf"))

    def state(self):
        return read_key_file(self.host(STATE_CONF))

    def cleanup(self):
        subprocess.run(["umount", "-l", self.host(MEDIA)], capture_output=True)
        self._scratch.cleanup()


class Recorder:
    def __init__(self, root, *arguments):
        self.log_path = os.path.join(os.path.dirname(root.path), "recorderd-{}.log".format(time.monotonic_ns()))
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([RECORDERD, "--root", root.path] + list(arguments),
                                        stdout=self.log, stderr=subprocess.STDOUT)

    def stop(self, signal_number=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
        status = self.process.wait(timeout=GUARD_SECONDS)
        if not self.log.closed:
            self.log.close()
        return status

    def text(self):
        with open(self.log_path) as stream:
            return stream.read()


class RecorderCase(unittest.TestCase):

    def setUp(self):
        self.root = RecorderRoot()
        self.addCleanup(self.root.cleanup)

    def camera(self, **options):
        camera = Camera(**options).start()
        self.addCleanup(camera.stop)
        return camera

    def recorder(self, *arguments):
        recorder = Recorder(self.root, *arguments)
        self.addCleanup(self.stop_cleanly, recorder)
        return recorder

    def stop_cleanly(self, recorder):
        """SIGTERM ends it with status 0 (unless the test ended it), and the
        sanitizers of a sanitizer build found nothing."""
        running = recorder.process.poll() is None
        status = recorder.stop()
        if running:
            self.assertEqual(status, 0, recorder.text()[-2000:])
        for report in SANITIZER_REPORTS:
            self.assertNotIn(report, recorder.text())

    def record(self, job="RecordingJob_1", recording="Recording_1", receiver="Receiver_1", camera=None,
               retention=None):
        camera = camera or self.camera()
        self.root.add_receiver(receiver, camera.uri)
        self.root.add_recording(recording, retention)
        self.root.add_job(job, recording, receiver)
        return camera

    def wait_for(self, what, condition, seconds=GUARD_SECONDS):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.2)
        self.fail("waited in vain for " + what)

    def job_state(self, job="RecordingJob_1"):
        return self.root.state().get(job, {})

    def wait_for_state(self, state, receiver_state=None, job="RecordingJob_1", error=None):
        def reached():
            shown = self.job_state(job)
            return (shown.get("State") == state
                    and (receiver_state is None or shown.get("ReceiverState") == receiver_state)
                    and (error is None or shown.get("Error") == error)) and shown
        return self.wait_for(f"job {job} in state {state}/{receiver_state}", reached)

    def spanned(self, recording="Recording_1"):
        segments = list(self.root.segments(recording).values())
        if not segments:
            return 0
        return parse_time(segments[-1]["End"]) - parse_time(segments[0]["Start"])

    def open_segment(self, recording="Recording_1"):
        for name, keys in self.root.segments(recording).items():
            if keys["Open"] == "true":
                return name
        return None


class Recording(RecorderCase):

    def test_a_job_records_segments_that_follow_the_clock_and_play(self):
        self.record()
        self.recorder("--segment-seconds", "3")
        self.wait_for("ten seconds recorded", lambda: self.spanned() >= 10)
        shown = self.job_state()
        self.assertEqual((shown["State"], shown["ReceiverState"], shown["Recording"], shown["Receiver"]),
                         ("Active", "Connected", "Recording_1", "Receiver_1"))
        self.assertNotIn("Error", shown)

        segments = self.root.segments("Recording_1")
        names = list(segments)
        self.assertEqual(names, sorted(names))
        self.assertEqual([segments[name]["Open"] for name in names], ["false"] * (len(names) - 1) + ["true"])
        # The open segment's end follows the wall clock (a second's listing,
        # the camera's latency, a loaded machine).
        self.assertLess(time.time() - parse_time(segments[names[-1]]["End"]), 5)
        for before, after in zip(names, names[1:]):
            self.assertLessEqual(parse_time(segments[after]["Start"]) - parse_time(segments[before]["End"]),
                                 GAP_SECONDS, (before, after))
        for name in names[:-1]:
            keys = segments[name]
            with self.subTest(segment=name):
                self.assertEqual(name, datetime.fromtimestamp(parse_time(keys["Start"]), timezone.utc)
                                 .strftime("%Y%m%dT%H%M%S.%f")[:-3] + "Z.mkv")
                self.assertEqual((keys["Codec"], keys["Width"], keys["Height"]), ("H264", "320", "240"))
                self.assertEqual(float(keys["FrameRate"]), 25)
                self.assertGreater(int(keys["Bitrate"]), 0)
                stream = probe(os.path.join(self.root.folder("Recording_1"), name))
                self.assertIsNotNone(stream, "segment does not play")
                self.assertEqual((stream["codec_name"], stream["width"], stream["height"]), ("h264", 320, 240))
                self.assertLess(abs(float(stream["start_time"])), 0.1)
                listed = parse_time(keys["End"]) - parse_time(keys["Start"])
                self.assertLessEqual(abs(int(stream["nb_read_frames"]) / 25 - listed), 0.2)
        self.assertEqual(os.stat(self.root.folder("Recording_1")).st_mode & 0o777, 0o750)

    def test_a_camera_away_and_back_leaves_a_gap_and_recording_resumes_in_a_new_segment(self):
        camera = self.record()
        self.recorder()
        self.wait_for_state("Active", "Connected")
        self.wait_for("a second recorded", lambda: self.spanned() >= 1)
        camera.stop()
        shown = self.wait_for_state("Error")
        self.assertIn(shown["ReceiverState"], ("NotConnected", "Connecting"))
        self.assertTrue(shown["Error"])
        self.wait_for("the segment closed", lambda: self.open_segment() is None)
        before = list(self.root.segments("Recording_1"))
        time.sleep(1)
        camera.start()
        self.wait_for_state("Active", "Connected")
        self.wait_for("a new segment", lambda: self.open_segment() not in (None, *before))
        segments = self.root.segments("Recording_1")
        names = list(segments)
        gap = parse_time(segments[names[len(before)]]["Start"]) - parse_time(segments[before[-1]]["End"])
        self.assertGreater(gap, GAP_SECONDS)
        self.assertIsNotNone(probe(os.path.join(self.root.folder("Recording_1"), before[-1])))

    def test_idle_stops_the_job_and_active_resumes_it(self):
        self.record()
        self.recorder()
        self.wait_for("a segment", self.open_segment)
        self.root.set_mode("RecordingJob_1", "Idle")
        self.wait_for_state("Idle", "NotConnected")
        self.wait_for("the segment closed", lambda: self.open_segment() is None)
        closed = list(self.root.segments("Recording_1"))
        self.assertIsNotNone(probe(os.path.join(self.root.folder("Recording_1"), closed[-1])))
        self.root.set_mode("RecordingJob_1", "Active")
        self.wait_for_state("Active", "Connected")
        self.wait_for("a new segment", lambda: self.open_segment() not in (None, *closed))

    def test_a_deleted_job_stops_and_leaves_the_state_file(self):
        self.record()
        self.recorder()
        self.wait_for("a segment", self.open_segment)
        self.root.jobs.clear()
        self.root._write(JOBS_CONF, {})
        self.wait_for("the job gone", lambda: "RecordingJob_1" not in self.root.state())
        self.wait_for("the segment closed", lambda: self.open_segment() is None)

    def test_a_restarted_recorder_records_again(self):
        self.record()
        first = self.recorder()
        self.wait_for("a segment", self.open_segment)
        self.assertEqual(first.stop(), 0)
        self.assertIsNone(self.open_segment())
        closed = list(self.root.segments("Recording_1"))
        self.recorder()
        self.wait_for("a new segment", lambda: self.open_segment() not in (None, *closed))
        self.assertEqual(list(self.root.segments("Recording_1"))[:len(closed)], closed)

    def test_sigkill_loses_no_more_than_the_last_second(self):
        self.record()
        first = self.recorder()
        self.wait_for("five seconds in one segment", lambda: self.open_segment() and self.spanned() >= 5)
        first.stop(signal.SIGKILL)
        name = self.open_segment()
        keys = self.root.segments("Recording_1")[name]
        listed = parse_time(keys["End"]) - parse_time(keys["Start"])
        stream = probe(os.path.join(self.root.folder("Recording_1"), name))
        self.assertIsNotNone(stream, "the segment written until the kill does not play")
        played = int(stream["nb_read_frames"]) / 25
        # The list lags the file by at most a second; the file lost at most
        # the frame being written.
        self.assertGreaterEqual(played, listed - 0.1)
        self.assertGreaterEqual(played, 4)
        self.recorder()
        self.wait_for("the killed segment closed", lambda: self.root.segments("Recording_1")[name]["Open"] == "false")
        self.assertEqual(self.root.segments("Recording_1")[name]["End"], keys["End"])
        # Finished on the restart: a length of its own, as readers that
        # measure a file first need, and every frame it had.
        path = os.path.join(self.root.folder("Recording_1"), name)
        finished = probe(path)
        self.assertEqual(finished["nb_read_frames"], stream["nb_read_frames"])
        self.assertGreaterEqual(file_duration(path), listed - 0.1)

    def test_a_changed_receiver_reconnects_into_a_new_segment(self):
        first = self.record()
        self.recorder()
        self.wait_for("a segment", self.open_segment)
        before = self.open_segment()
        second = self.camera()
        self.root.add_receiver("Receiver_1", second.uri)
        self.wait_for("a segment from the other camera", lambda: self.open_segment() not in (None, before))
        self.assertEqual(self.root.segments("Recording_1")[before]["Open"], "false")
        # The first camera is let go: stopping it does not disturb the job.
        first.stop()
        time.sleep(2)
        self.assertEqual(self.job_state()["State"], "Active")


class Keeping(RecorderCase):

    def test_retention_removes_the_oldest_closed_segments_list_first(self):
        self.record(retention="PT4S")
        self.recorder("--segment-seconds", "2")
        removed = self.wait_for("a segment past retention removed",
                                lambda: "past its retention" in self.log_text())
        self.assertTrue(removed)
        time.sleep(1)
        segments = self.root.segments("Recording_1")
        now = time.time()
        for name, keys in segments.items():
            self.assertTrue(os.path.exists(os.path.join(self.root.folder("Recording_1"), name)), name)
            # A sweep each second, a segment of about two.
            self.assertGreater(parse_time(keys["End"]), now - 4 - 4, name)
        self.assertTrue(self.open_segment())

    def test_the_disk_budget_removes_the_oldest_closed_segments_of_all_recordings(self):
        camera = self.camera(kbps=800)
        self.record(camera=camera)
        self.record(job="RecordingJob_2", recording="Recording_2", receiver="Receiver_2", camera=camera)
        budget = 400 * 1024
        self.recorder("--segment-seconds", "1", "--max-disk-usage", "400K")
        self.wait_for("the budget used", lambda: "disk budget" in self.log_text())
        time.sleep(2)
        sizes = []
        for recording in ("Recording_1", "Recording_2"):
            listed = self.root.segments(recording)
            for name in listed:
                try:
                    sizes.append(os.path.getsize(os.path.join(self.root.folder(recording), name)))
                except FileNotFoundError:
                    # Only a segment the budget took since the list was read.
                    self.assertNotIn(name, self.root.segments(recording), "a listed segment has no file")
            self.assertTrue(self.open_segment(recording), recording)
            # A file the list does not name may only be one opened since, or
            # one on its way out: a segment leaves the list before its file goes.
            folder = self.root.folder(recording)
            unlisted = {f for f in os.listdir(folder) if f.endswith(".mkv")} - set(listed)
            for name in unlisted:
                if name < max(listed):
                    self.wait_for(f"{name}, no longer listed, removed",
                                  lambda: not os.path.exists(os.path.join(folder, name)))
        # Within the budget but for what was written since the last sweep.
        self.assertLess(sum(sizes), budget + 2 * max(sizes))

    def test_a_full_disk_closes_the_segment_with_what_was_written(self):
        os.makedirs(self.root.host(MEDIA))
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=600k", "tmpfs", self.root.host(MEDIA)],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("no small file system can be mounted here")
        self.record(camera=self.camera(kbps=1500))
        self.recorder("--max-disk-usage", "1T")
        shown = self.wait_for_state("Error", error="disk full")
        self.assertEqual(shown["ReceiverState"], "NotConnected")
        name = next(iter(self.root.segments("Recording_1")))
        stream = probe(os.path.join(self.root.folder("Recording_1"), name))
        self.assertIsNotNone(stream, "what was written before the disk filled does not play")
        self.assertGreater(int(stream["nb_read_frames"]), 0)
        # Attempts on the full disk leave no empty segment behind.
        self.wait_for("two more attempts", lambda: self.log_text().count("disk full") >= 3)
        folder = self.root.folder("Recording_1")
        listed = self.root.segments("Recording_1")
        for name in listed:
            self.assertGreater(os.path.getsize(os.path.join(folder, name)), 0, name)
        # Only the attempt under way, if any, has a file of its own.
        unlisted = {f for f in os.listdir(folder) if f.endswith(".mkv")} - set(listed)
        self.assertLessEqual(len(unlisted), 1, unlisted)

    def log_text(self):
        scratch = os.path.dirname(self.root.path)
        text = ""
        for name in os.listdir(scratch):
            if name.startswith("recorderd-"):
                with open(os.path.join(scratch, name)) as stream:
                    text += stream.read()
        return text


class BadCameras(RecorderCase):

    def test_each_bad_camera_gets_its_reason_and_the_good_one_records(self):
        good = self.camera()
        login = self.camera(user="camera", password="secret-of-the-camera")
        jpeg = self.camera(codec="jpeg")
        garbage = GarbageCamera()
        self.addCleanup(garbage.stop)
        silent = GarbageCamera(silent=True)
        self.addCleanup(silent.stop)
        absent = f"rtsp://127.0.0.1:{free_port()}/stream"
        cases = {
            "RecordingJob_login": (login.uri, "camera refused the login"),
            "RecordingJob_jpeg": (jpeg.uri, "camera sends JPEG video, not H.264"),
            "RecordingJob_absent": (absent, "camera not reachable"),
            "RecordingJob_garbage": (garbage.uri, None),
            "RecordingJob_silent": (silent.uri, "camera does not answer"),
        }
        for index, (job, (uri, _)) in enumerate(cases.items()):
            self.root.add_receiver(f"Receiver_{index}", uri, user="camera", password="not-the-password")
            self.root.add_recording(f"Recording_{index}")
            self.root.add_job(job, f"Recording_{index}", f"Receiver_{index}")
        self.record(job="RecordingJob_good", recording="Recording_good", receiver="Receiver_good", camera=good)
        recorder = self.recorder()
        for job, (_, reason) in cases.items():
            with self.subTest(job=job):
                shown = self.wait_for_state("Error", job=job, error=reason)
                self.assertTrue(shown["Error"])
        self.wait_for_state("Active", "Connected", job="RecordingJob_good")
        self.wait_for("the good job records", lambda: self.spanned("Recording_good") >= 3)
        for index in range(len(cases)):
            self.assertEqual(self.root.segments(f"Recording_{index}"), {})
        # The bad ones are tried again, each with its own back-off.
        self.assertEqual(recorder.process.poll(), None)
        with open(self.root.host(STATE_CONF)) as state:
            self.assertNotIn("not-the-password", recorder.text() + state.read())

    def test_a_job_the_files_cannot_run_says_why(self):
        camera = self.camera()
        self.root.add_receiver("Receiver_never", camera.uri, mode="NeverConnect")
        self.root.add_receiver("Receiver_empty", "")
        self.root.add_recording("Recording_1")
        self.root.add_recording("Recording_2")
        self.root.add_job("RecordingJob_never", "Recording_1", "Receiver_never")
        self.root.add_job("RecordingJob_empty", "Recording_2", "Receiver_empty")
        self.root.add_job("RecordingJob_nothing", "Recording_gone", "Receiver_never")
        self.root.add_receiver("Receiver_camera", camera.uri)
        self.root.add_recording("Recording_shared")
        self.root.add_job("RecordingJob_first", "Recording_shared", "Receiver_camera")
        self.root.add_job("RecordingJob_second", "Recording_shared", "Receiver_camera")
        self.recorder()
        self.wait_for_state("Active", "Connected", job="RecordingJob_first")
        self.wait_for_state("Error", job="RecordingJob_second",
                            error="another job records into recording Recording_shared")
        self.wait_for_state("Error", job="RecordingJob_never", error="receiver Receiver_never never connects")
        self.wait_for_state("Error", job="RecordingJob_empty", error="receiver Receiver_empty has no media URI")
        self.wait_for_state("Error", job="RecordingJob_nothing", error="recording Recording_gone does not exist")
        # A receiver changed to connect starts its job.
        self.root.add_receiver("Receiver_never", camera.uri)
        self.wait_for_state("Active", "Connected", job="RecordingJob_never")


class OneRecorder(RecorderCase):

    def test_a_second_recorder_on_the_same_root_exits_non_zero(self):
        self.record()
        self.recorder()
        self.wait_for_state("Active")
        second = Recorder(self.root)
        status = second.process.wait(timeout=GUARD_SECONDS)
        second.log.close()
        self.assertNotEqual(status, 0)
        self.assertIn("another recorderd runs", second.text())

    def test_bad_command_lines_are_refused(self):
        for arguments in (["--segment-seconds", "0"], ["--max-disk-usage", "lots"], ["--max-disk-usage", "0"],
                          ["extra"]):
            with self.subTest(arguments=arguments):
                refused = subprocess.run([RECORDERD, "--root", self.root.path] + arguments,
                                         capture_output=True, text=True, timeout=GUARD_SECONDS)
                self.assertEqual(refused.returncode, 2)
                self.assertTrue(refused.stderr.startswith("recorderd: "))


if __name__ == "__main__":
    unittest.main()
