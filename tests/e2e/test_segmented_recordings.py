"""Recordings the device recorded: no File=, their media Matroska segments in
the recording's own folder and the recorder's segments list beside them.
The search and recording services take their spans and tracks from the
list, and follow it as it grows; rtspd plays the segments as one recording
whose frames carry their time of recording, across segment boundaries and
gaps."""

import datetime
import json
import os
import subprocess
import tempfile
import time

from device import GUARD_SECONDS, RECORDINGS_CONF
from recording_media import FRAME_RATE
from replay_stream import ReplayTestCase, clock_time, with_credentials
from rtsp_client import RtspConnection, parse_onvif_packet, setup_tcp
from rtspsrc_player import RtspsrcPlayer, ntp_position
from test_recording_search import SEARCH_PATH, RECORDING_PATH, find_recordings_body, path_of, q, results_body, \
    time_of, trc, tse

TOKEN = "Recording-R"
FOLDER = f"/var/lib/ws/recordings/{TOKEN}"
ONVIF = {"Require": "onvif-replay"}
BEGIN = datetime.datetime(2027, 1, 4, 20, 0, 0, tzinfo=datetime.timezone.utc)
# Three segments of two seconds: the second right after the first, the
# third after a gap of five seconds, still being written.
SEGMENTS = [(0, 2, False), (2, 2, False), (9, 2, True)]
GAP_FROM, GAP_TO = 4, 9
END = BEGIN + datetime.timedelta(seconds=11)
BITRATE = 500000
# A frame's time of recording is exact to the millisecond Matroska keeps.
TIME_PLACES = 2


def at(seconds):
    return BEGIN + datetime.timedelta(seconds=seconds)


def segment_name(moment):
    return moment.strftime("%Y%m%dT%H%M%S") + f".{moment.microsecond // 1000:03d}Z.mkv"


def recorder_time(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S") + f".{moment.microsecond // 1000:03d}Z"


def make_segment(path, seconds, pattern):
    """A Matroska segment as the recorder writes one: H.264 as a camera sends
    it, a key frame every second, timestamps from 0."""
    subprocess.run(
        ["gst-launch-1.0", "-q", "videotestsrc", f"num-buffers={seconds * FRAME_RATE}", f"pattern={pattern}", "!",
         f"video/x-raw,format=I420,width=320,height=240,framerate={FRAME_RATE}/1", "!",
         "x264enc", f"key-int-max={FRAME_RATE}", "bframes=0", "speed-preset=ultrafast", "!",
         "video/x-h264,profile=main", "!", "h264parse", "!", "matroskamux", "!", "filesink", f"location={path}"],
        check=True, timeout=120, stdin=subprocess.DEVNULL)


def segments_list(segments):
    """The recorder's list of (start seconds, length seconds, open)."""
    text = ""
    for start, length, still_open in segments:
        text += (f"[{segment_name(at(start))}]\nStart={recorder_time(at(start))}\n"
                 f"End={recorder_time(at(start + length))}\nOpen={'true' if still_open else 'false'}\n"
                 f"Codec=H264\nWidth=320\nHeight=240\nFrameRate={FRAME_RATE}\nBitrate={BITRATE}\n")
    return text


def seconds_of(packet):
    return packet.ntp_unix - BEGIN.timestamp()


class RecordedTestCase(ReplayTestCase):
    """Beside the stored recordings of the replay tests, TOKEN recorded by
    the device as SEGMENTS."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls._segments = tempfile.TemporaryDirectory(prefix="zoz-segments-")
        cls.segment_files = []
        for index, (_, length, _) in enumerate(SEGMENTS):
            path = os.path.join(cls._segments.name, f"{index}.mkv")
            make_segment(path, length, ["smpte", "ball", "snow"][index])
            cls.segment_files.append(path)

    @classmethod
    def tearDownClass(cls):
        cls._segments.cleanup()
        super().tearDownClass()

    def prepare_root(self, root):
        super().prepare_root(root)
        root.write(RECORDINGS_CONF, root.read(RECORDINGS_CONF) + f"[{TOKEN}]\nSource=Camera-R\n".encode())
        for (start, _, _), path in zip(SEGMENTS, self.segment_files):
            with open(path, "rb") as segment:
                root.write(f"{FOLDER}/{segment_name(at(start))}", segment.read())
        self.write_list(root, SEGMENTS)

    def write_list(self, root, segments):
        self.write_list_text(root, segments_list(segments))

    def write_list_text(self, root, text):
        """As the recorder writes it: whole, by a rename."""
        temporary = f"{FOLDER}/.segments.conf.new"
        root.write(temporary, text.encode())
        os.replace(root.host_path(temporary), root.host_path(f"{FOLDER}/segments.conf"))


class Spans(RecordedTestCase):

    def ask(self, body, path=SEARCH_PATH):
        answer = self.daemon.call(body, "viewer", path=path)
        self.assertAnswered(answer)
        return answer.body_element()

    def information(self):
        return self.ask(tse("GetRecordingInformation", f"<tse:RecordingToken>{TOKEN}</tse:RecordingToken>")
                        ).find(q("tse", "RecordingInformation"))

    def summary_until(self):
        return time_of(self.ask(tse("GetRecordingSummary")).find(q("tse", "Summary")), q("tt", "DataUntil"))

    def test_every_answer_with_spans_covers_the_segments(self):
        information = self.information()
        self.assertEqual((time_of(information, q("tt", "EarliestRecording")),
                          time_of(information, q("tt", "LatestRecording"))), (BEGIN, END))
        [track] = information.findall(q("tt", "Track"))
        self.assertEqual((time_of(track, q("tt", "DataFrom")), time_of(track, q("tt", "DataTo"))), (BEGIN, END))

        # The stored recordings are older: the device's data ends with this one.
        self.assertEqual(self.summary_until(), END)

        token = self.ask(find_recordings_body(recordings=[TOKEN])).findtext(q("tse", "SearchToken"))
        found = self.ask(results_body(token, wait_time="PT5S")).find(
            path_of("tse:ResultList", "tt:RecordingInformation"))
        self.assertEqual(found.findtext(q("tt", "RecordingToken")), TOKEN)
        self.assertEqual(time_of(found, q("tt", "LatestRecording")), END)

        items = self.ask(trc("GetRecordings"), RECORDING_PATH).findall(q("trc", "RecordingItem"))
        [item] = [i for i in items if i.findtext(q("tt", "RecordingToken")) == TOKEN]
        self.assertEqual([t.findtext(q("tt", "TrackToken")) for t in item.findall(path_of("tt:Tracks", "tt:Track"))],
                         ["VideoTrack"])

        # The track's facts are the last segment's, as the list gives them.
        attributes = self.ask(tse("GetMediaAttributes", f"<tse:RecordingTokens>{TOKEN}</tse:RecordingTokens>"
                                                        f"<tse:Time>{recorder_time(at(10))}</tse:Time>"))
        video = attributes.find(path_of("tse:MediaAttributes", "tt:TrackAttributes", "tt:VideoAttributes"))
        self.assertEqual((video.findtext(q("tt", "Width")), video.findtext(q("tt", "Height")),
                          video.findtext(q("tt", "Encoding")), float(video.findtext(q("tt", "Framerate"))),
                          video.findtext(q("tt", "Bitrate"))), ("320", "240", "H264", 25.0, str(BITRATE // 1000)))

    def test_the_end_follows_the_list_as_it_grows(self):
        self.assertEqual(self.summary_until(), END)
        longer = END + datetime.timedelta(seconds=4)
        self.write_list(self.root, SEGMENTS[:-1] + [(9, 6, True)])
        # A question about the one recording looks at its list at once.
        self.assertEqual(time_of(self.information(), q("tt", "LatestRecording")), longer)
        # The others see it within a round of the index's look at the lists.
        deadline = time.monotonic() + GUARD_SECONDS
        while self.summary_until() != longer and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.summary_until(), longer)

    def test_a_recording_whose_list_is_missing_or_broken_has_no_span(self):
        cases = {"no list": None, "an end before its start": "[20270104T200000.000Z.mkv]\n"
                 "Start=2027-01-04T20:00:02.000Z\nEnd=2027-01-04T20:00:01.000Z\n",
                 "a bad name": "[../../etc/passwd]\nStart=2027-01-04T20:00:00.000Z\nEnd=2027-01-04T20:00:01.000Z\n"}
        for case, text in cases.items():
            with self.subTest(case):
                if os.path.exists(self.root.host_path(f"{FOLDER}/segments.conf")):
                    self.root.remove(f"{FOLDER}/segments.conf")
                if text is not None:
                    self.write_list_text(self.root, text)
                information = self.information()
                self.assertIsNone(information.find(q("tt", "EarliestRecording")))
                self.assertEqual(information.findall(q("tt", "Track")), [])


class Replay(RecordedTestCase):

    def connect(self):
        connection = RtspConnection("127.0.0.1", self.rtspd.port, "viewer", self.root.passwords["viewer"])
        self.addCleanup(connection.close)
        return connection

    def uri(self):
        return self.rtspd.uri(f"onvifreplayid={TOKEN}&onvifreplayext=1&streamtype=unicast&session_timeout=60")

    def play(self, range_header, span=(BEGIN, END), until=lambda packet: packet.terminal):
        """The open connection and every packet from the PLAY of
        range_header to the first one until takes (the one marked T)."""
        connection = self.connect()
        described = connection.request("DESCRIBE", self.uri(), dict(ONVIF, Accept="application/sdp"))
        self.assertEqual(described.status, 200)
        self.assertIn(f"a=range:clock={clock_time(span[0])}-{clock_time(span[1])}".encode(), described.body)
        self.assertEqual(setup_tcp(connection, self.uri(), ONVIF).status, 200)
        played = connection.request("PLAY", self.uri(), dict(ONVIF, Range=range_header, **{"Rate-Control": "no"}))
        self.assertEqual(played.status, 200, played)
        packets = []
        while not packets or not until(packets[-1]):
            packet = parse_onvif_packet(connection.read_packet())
            self.assertIsNotNone(packet)
            packets.append(packet)
        return connection, packets

    def assertFramesOfTheSegments(self, _, packets, first_seconds):
        """The packets start at first_seconds and hold every frame recorded
        after it, each at its time of recording; the first after the gap
        alone is marked D, the last before it and the last of all E."""
        self.assertAlmostEqual(seconds_of(packets[0]), first_seconds, places=TIME_PLACES)
        frames = sorted({round(seconds_of(packet), 3) for packet in packets})
        expected = [round(start + n / FRAME_RATE, 3) for start, length, _ in SEGMENTS
                    for n in range(length * FRAME_RATE) if start + n / FRAME_RATE >= first_seconds - 0.001]
        self.assertEqual(len(frames), len(expected), (frames, expected))
        for found, wanted in zip(frames, expected):
            self.assertAlmostEqual(found, wanted, places=TIME_PLACES)
        times = [seconds_of(packet) for packet in packets]
        self.assertEqual(times, sorted(times))
        marked = [round(seconds_of(packet), 2) for packet in packets[1:] if packet.discontinuity]
        self.assertEqual(marked, [GAP_TO] if first_seconds < GAP_TO else [])
        # E ends each contiguous section: every packet of the last frame
        # before the gap, and of the last one recorded.
        last_frame = 1 / FRAME_RATE
        ends = [round(seconds_of(packet), 2) for packet in packets if packet.end]
        expected_ends = [round(t - last_frame, 2) for t in ([GAP_FROM] if first_seconds < GAP_TO else []) +
                         [END.timestamp() - BEGIN.timestamp()]]
        self.assertEqual(sorted(set(ends)), expected_ends)
        for packet in packets:
            if round(seconds_of(packet), 2) in expected_ends:
                self.assertTrue(packet.end, packet)

    def test_a_clock_range_plays_across_a_boundary_and_the_gap(self):
        # 1.5 s in the first segment: from its key frame at 1 s.
        self.assertFramesOfTheSegments(*self.play(f"clock={clock_time(at(1.5))}-"), 1.0)

    def test_a_clock_range_in_the_second_segment(self):
        self.assertFramesOfTheSegments(*self.play(f"clock={clock_time(at(3.2))}-"), 3.0)

    def test_a_start_inside_the_gap_plays_from_the_data_after_it(self):
        self.assertFramesOfTheSegments(*self.play(f"clock={clock_time(at(6))}-"), GAP_TO)

    def test_an_npt_range_counts_the_data_alone(self):
        # 4.5 s of data: half a second into the third segment.
        self.assertFramesOfTheSegments(*self.play("npt=4.5-"), GAP_TO)

    def test_a_range_with_an_end_stops_there_across_a_boundary(self):
        _, packets = self.play(f"clock={clock_time(at(1.5))}-{clock_time(at(3.5))}")
        frames = sorted({round(seconds_of(packet), 2) for packet in packets})
        self.assertEqual((frames[0], frames[-1]), (1.0, 3.48))
        self.assertEqual(len(frames), 2 * FRAME_RATE + FRAME_RATE // 2 + 1)

    def test_ranges_past_the_end_are_refused(self):
        connection = self.connect()
        self.assertEqual(setup_tcp(connection, self.uri(), ONVIF).status, 200)
        for range_header in (f"clock={clock_time(at(12))}-", "npt=7-", f"clock={clock_time(at(5))}-"
                                                                        f"{clock_time(at(6))}"):
            with self.subTest(range_header):
                played = connection.request("PLAY", self.uri(), dict(ONVIF, Range=range_header))
                self.assertEqual(played.status, 457)

    def test_stock_players_play_every_frame(self):
        playable = with_credentials(self.uri(), "viewer", self.root.passwords["viewer"])
        probed = subprocess.run(
            ["ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-count_frames",
             "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of", "json", playable],
            capture_output=True, text=True, timeout=GUARD_SECONDS, check=True)
        stream = json.loads(probed.stdout)["streams"][0]
        self.assertEqual((stream["codec_name"], stream["width"], stream["height"], int(stream["nb_read_frames"])),
                         ("h264", 320, 240, sum(length for _, length, _ in SEGMENTS) * FRAME_RATE))

    def test_rtspsrc_seeks_to_a_clock_time_in_either_mode(self):
        location = self.replay_uri(TOKEN)
        for onvif_mode in (True, False):
            with self.subTest(onvif_mode=onvif_mode):
                player = RtspsrcPlayer(location, "viewer", self.root.passwords["viewer"], onvif_mode)
                self.addCleanup(player.stop)
                player.start()
                self.assertIsNotNone(player.packet(), player.error(0))
                self.assertTrue(player.seek(ntp_position(at(10.2))))
                after = player.packet_where(lambda packet: seconds_of(packet) >= GAP_TO)
                self.assertIsNotNone(after, player.error(0))
                # From the key frame at 10 s; rtspsrc drops what comes before
                # the PLAY's answer, so its first frames may be missing.
                self.assertTrue(10.0 - 0.001 <= seconds_of(after) < 10.5, seconds_of(after))
                player.stop()

    def write_segments(self, segments, data):
        for start, _, _ in segments:
            self.root.write(f"{FOLDER}/{segment_name(at(start))}", data)
        self.write_list(self.root, segments)

    def threads_of_rtspd(self):
        return len(os.listdir(f"/proc/{self.rtspd.process.pid}/task"))

    def test_a_long_recording_plays_from_its_first_and_its_last_segment_with_a_handful_of_threads(self):
        # Two seconds every three: each boundary is a gap.
        count = 300
        segments = [(3 * index, 2, False) for index in range(count)]
        with open(self.segment_files[0], "rb") as segment:
            self.write_segments(segments, segment.read())
        last = 3 * (count - 1)
        span = (at(0), at(last + 2))
        idle = self.threads_of_rtspd()

        connection, packets = self.play(f"clock={clock_time(at(0))}-", span, lambda packet: seconds_of(packet) >= 7)
        # A reader that kept every segment open would hold threads for each.
        self.assertLess(self.threads_of_rtspd(), idle + 25)
        connection.close()
        self.assertAlmostEqual(seconds_of(packets[0]), 0, places=TIME_PLACES)
        self.assertEqual([round(seconds_of(packet), 2) for packet in packets[1:] if packet.discontinuity], [3.0, 6.0])
        frames = {round(seconds_of(packet), 2) for packet in packets}
        self.assertEqual(len(frames), 2 * 2 * FRAME_RATE + FRAME_RATE + 1)

        _, packets = self.play(f"clock={clock_time(at(last + 1.5))}-", span)
        self.assertAlmostEqual(seconds_of(packets[0]), last + 1, places=TIME_PLACES)
        self.assertEqual(len({round(seconds_of(packet), 2) for packet in packets}), FRAME_RATE)

    def test_a_segment_still_being_written_plays_as_far_as_it_is_written(self):
        # Its only segment cut short, as a recorder leaves the one it writes:
        # no length, no index, the last cluster unfinished; the list's End a
        # little ahead of what the file holds.
        written = os.path.join(self._segments.name, "open.mkv")
        make_segment(written, 6, "ball")
        with open(written, "rb") as segment:
            data = segment.read()
        self.write_segments([(0, 5, True)], data[:len(data) * 2 // 3])
        span = (at(0), at(5))
        # Without an index the demuxer finds the key frame after a time.
        for range_header, first_seconds in ((f"clock={clock_time(at(0))}-", 0.0),
                                            (f"clock={clock_time(at(2.5))}-", 3.0)):
            with self.subTest(range_header):
                _, packets = self.play(range_header, span)
                self.assertAlmostEqual(seconds_of(packets[0]), first_seconds, places=TIME_PLACES)
                frames = sorted({round(seconds_of(packet), 2) for packet in packets})
                self.assertGreaterEqual(frames[-1], 3.0)
                # Every frame as far as the file goes, none twice, then the end.
                self.assertEqual(len(frames), round((frames[-1] - first_seconds) * FRAME_RATE) + 1)
                self.assertTrue(packets[-1].end)

    def test_a_segment_just_opened_is_left_out_until_it_holds_a_frame(self):
        self.root.write(f"{FOLDER}/{segment_name(at(12))}", b"\x1a\x45\xdf\xa3")
        self.write_list(self.root, SEGMENTS + [(12, 0, True)])
        connection = self.connect()
        described = connection.request("DESCRIBE", self.uri(), dict(ONVIF, Accept="application/sdp"))
        self.assertEqual(described.status, 200)
        self.assertIn(f"a=range:clock={clock_time(BEGIN)}-{clock_time(END)}".encode(), described.body)

    def test_a_recording_with_a_file_still_plays_its_file(self):
        connection = self.connect()
        uri = self.rtspd.uri("onvifreplayid=Recording-1")
        self.assertEqual(setup_tcp(connection, uri, ONVIF).status, 200)
        self.assertEqual(connection.request("PLAY", uri, ONVIF).status, 200)
        first = parse_onvif_packet(connection.read_packet())
        self.assertEqual(first.ntp_unix, datetime.datetime(2026, 12, 24, 8, tzinfo=datetime.timezone.utc).timestamp())
