"""rtspd, the device's RTSP replay server: the URIs GetReplayUri hands out
play in stock players, ONVIF replay clients get recording time in every
packet, and what clients send cannot stop the server."""

import datetime
import json
import os
import re
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from device import RECORDINGS_CONF, GUARD_SECONDS
from recording_media import FRAME_RATE, make_recording
from replay_stream import MEDIA, RECORDING_SECONDS, START, ReplayTestCase, clock_time, with_credentials
from rtsp_client import RtspConnection, parse_onvif_packet, setup_tcp

ONVIF = {"Require": "onvif-replay"}
FRAMES = FRAME_RATE * RECORDING_SECONDS
QUERY = "onvifreplayid={}&onvifreplayext=1&streamtype=unicast&session_timeout={}"
# A newcomer is owed an answer within 100 ms; a loaded machine gets ten times that.
NEWCOMER_SECONDS = 1.0


def seconds_after_start(packet):
    return packet.ntp_unix - START.timestamp()


class Rtspd(ReplayTestCase):

    def connect(self, user="viewer"):
        password = self.root.passwords[user] if user else None
        connection = RtspConnection("127.0.0.1", self.rtspd.port, user, password)
        self.addCleanup(connection.close)
        return connection

    def uri(self, token="Recording-1", timeout=60):
        return self.rtspd.uri(QUERY.format(token, timeout))

    def test_players_decode_the_uri_wsd_hands_out(self):
        uri = self.replay_uri()
        self.assertEqual(uri, self.uri())
        playable = with_credentials(uri, "viewer", self.root.passwords["viewer"])
        for transport in ("tcp", "udp", "http"):
            with self.subTest(transport=transport):
                probed = subprocess.run(
                    ["ffprobe", "-v", "error", "-rtsp_transport", transport, "-count_frames",
                     "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                     "-of", "json", playable],
                    capture_output=True, text=True, timeout=GUARD_SECONDS, check=True)
                stream = json.loads(probed.stdout)["streams"][0]
                self.assertEqual((stream["codec_name"], stream["width"], stream["height"]),
                                 ("h264", 320, 240))
                # Loopback UDP may in principle drop a packet; TCP may not.
                frames = int(stream["nb_read_frames"])
                if transport == "udp":
                    self.assertGreaterEqual(frames, FRAMES * 9 // 10)
                else:
                    self.assertEqual(frames, FRAMES)

    def test_replay_from_a_clock_time_carries_recording_time(self):
        connection = self.connect()
        described = connection.request("DESCRIBE", self.uri(), dict(ONVIF, Accept="application/sdp"))
        self.assertEqual(described.status, 200)
        end = START + datetime.timedelta(seconds=RECORDING_SECONDS)
        self.assertIn(f"a=range:clock={clock_time(START)}-{clock_time(end)}".encode(), described.body)
        self.assertEqual(setup_tcp(connection, self.uri(), ONVIF).status, 200)

        seek = START + datetime.timedelta(seconds=1, milliseconds=500)
        played = connection.request("PLAY", self.uri(),
                                    dict(ONVIF, Range=f"clock={clock_time(seek)}-"))
        self.assertEqual(played.status, 200)
        self.assertTrue(played.header("Range").startswith("clock="), played.headers)
        cseq = connection.cseq

        packets = [parse_onvif_packet(connection.read_packet()) for _ in range(60)]
        self.assertNotIn(None, packets)
        first = packets[0]
        # Playback starts at the key frame before the time asked for.
        self.assertAlmostEqual(seconds_after_start(first), 1.0, places=3)
        self.assertTrue(first.clean_point and first.discontinuity, first)
        self.assertEqual({packet.cseq for packet in packets}, {cseq & 0xFF})
        times = [seconds_after_start(packet) for packet in packets]
        self.assertEqual(times, sorted(times))
        for packet in packets:
            # Frames are 1/25 s apart in recording time; key frames (clean
            # points) come once a second.
            frames = seconds_after_start(packet) * FRAME_RATE
            self.assertAlmostEqual(frames, round(frames), places=2)
            if packet.clean_point:
                self.assertEqual(round(frames) % FRAME_RATE, 0, packet)
        # One contiguous stretch: no further discontinuity, no end of it yet.
        self.assertFalse(any(packet.discontinuity for packet in packets[1:]))
        self.assertFalse(any(packet.end or packet.terminal for packet in packets))

    def test_recordings_of_other_containers_carry_recording_time_from_their_first_frame(self):
        # MP4 is the other tests' container; Matroska has a demuxer named by
        # its first bytes as MP4 has, MPEG-TS is found by looking.
        recordings = self.root.read(RECORDINGS_CONF).decode()
        containers = {"Matroska": ("mkv", "matroskamux"), "MPEG-TS": ("ts", "mpegtsmux")}
        for token, (extension, muxer) in containers.items():
            media = f"/var/recordings/front.{extension}"
            make_recording(self.root.host_path(media), RECORDING_SECONDS, muxer=muxer)
            recordings += f"[{token}]\nFile={media}\nStartTime={START.strftime('%Y-%m-%dT%H:%M:%SZ')}\n"
        self.root.write(RECORDINGS_CONF, recordings)
        for token in containers:
            with self.subTest(container=token):
                connection = self.connect()
                self.assertEqual(setup_tcp(connection, self.uri(token), ONVIF).status, 200)
                self.assertEqual(connection.request("PLAY", self.uri(token), ONVIF).status, 200)
                packets = [parse_onvif_packet(connection.read_packet()) for _ in range(40)]
                self.assertNotIn(None, packets)
                first = packets[0]
                self.assertTrue(first.clean_point and first.discontinuity, first)
                # An MPEG-TS muxer stamps its first frame a little late (0.125 s).
                self.assertGreaterEqual(first.ntp_unix, START.timestamp())
                self.assertLess(first.ntp_unix, START.timestamp() + 0.25)
                self.assertEqual({packet.cseq for packet in packets}, {connection.cseq % 256})
                self.assertLess(packets[0].ntp_unix, packets[-1].ntp_unix)

    def test_one_connection_gets_each_recording_it_names(self):
        later = START + datetime.timedelta(hours=1)
        recordings = self.root.read(RECORDINGS_CONF).decode()
        self.root.write(RECORDINGS_CONF, recordings +
                        f"[Later / ä%]\nFile={MEDIA}\nStartTime={later.strftime('%Y-%m-%dT%H:%M:%SZ')}\n")
        later_token = urllib.parse.quote("Later / ä%", safe="")

        def clock_range(start):
            end = start + datetime.timedelta(seconds=RECORDING_SECONDS)
            return f"a=range:clock={clock_time(start)}-{clock_time(end)}".encode()

        connection = self.connect()
        describe = dict(ONVIF, Accept="application/sdp")
        for token, status, start in [("Recording-1", 200, START), (later_token, 200, later),
                                     ("Recording-2", 404, None), ("Recording-1", 200, START)]:
            with self.subTest(describe=token):
                described = connection.request("DESCRIBE", self.uri(token), describe)
                self.assertEqual(described.status, status)
                if start:
                    self.assertIn(clock_range(start), described.body)
        # Described last, set up next: still the recording the SETUP names.
        self.assertEqual(connection.request("DESCRIBE", self.uri(), describe).status, 200)
        self.assertEqual(setup_tcp(connection, self.uri(later_token), ONVIF).status, 200)
        self.assertEqual(connection.request("PLAY", self.uri(later_token), ONVIF).status, 200)
        first = parse_onvif_packet(connection.read_packet())
        self.assertAlmostEqual(first.ntp_unix, later.timestamp(), places=3)

    def play_to_the_end(self, headers):
        """PLAY without rate control: the PLAY's answer and every packet up
        to the one marked T, the end of the range."""
        connection = self.connect()
        self.assertEqual(setup_tcp(connection, self.uri(), ONVIF).status, 200)
        played = connection.request("PLAY", self.uri(), dict(ONVIF, **{"Rate-Control": "no"}, **headers))
        self.assertEqual(played.status, 200)
        packets = []
        while not packets or not packets[-1].terminal:
            packets.append(parse_onvif_packet(connection.read_packet()))
        return played, packets

    def test_rate_control_no_sends_the_rest_as_fast_as_it_is_read(self):
        played, packets = self.play_to_the_end({"Range": "npt=2-"})
        self.assertEqual(played.header("Rate-Control"), "no")
        # The last frame of the recording, marked T as the end of the range
        # and E as the end of the stretch played.
        self.assertTrue(packets[-1].end, packets[-1])
        last_frame = RECORDING_SECONDS - 1 / FRAME_RATE
        self.assertAlmostEqual(seconds_after_start(packets[-1]), last_frame, places=3)
        self.assertAlmostEqual(seconds_after_start(packets[0]), 2.0, places=3)

    def test_frames_intra_sends_the_key_frames_only(self):
        _, packets = self.play_to_the_end({"Frames": "intra"})
        frame_times = sorted({round(seconds_after_start(packet), 3) for packet in packets})
        self.assertEqual(frame_times, [float(second) for second in range(RECORDING_SECONDS)])

    def test_credentials_are_needed(self):
        cases = [
            ("no credentials", None, None, 401),
            ("wrong password", "viewer", "not-the-password", 401),
            ("unknown user", "nobody", "whatever", 401),
            ("User level", "viewer", self.root.passwords["viewer"], 200),
            ("Administrator", "admin", self.root.passwords["admin"], 200),
        ]
        for what, user, password, status in cases:
            with self.subTest(what):
                with RtspConnection("127.0.0.1", self.rtspd.port, user, password) as connection:
                    answer = connection.request("DESCRIBE", self.uri())
                    self.assertEqual(answer.status, status)
                    if status == 401:
                        self.assertTrue(answer.header("WWW-Authenticate").startswith("Digest "))

    def test_what_does_not_play_is_not_found(self):
        outside = os.path.join(self.root.scratch, "outside.mp4")
        with open(outside, "wb") as stream, open(self.root.host_path(MEDIA), "rb") as media:
            stream.write(media.read())
        os.symlink(outside, self.root.host_path("/var/recordings/link-out.mp4"))
        os.makedirs(self.root.host_path("/var/recordings/folder.mp4"))
        recordings = self.root.read(RECORDINGS_CONF).decode()
        self.root.write(RECORDINGS_CONF, recordings +
                        f"[Outside]\nFile={outside}\n"
                        f"[Climbing]\nFile=/../../../../../../../..{outside}\n"
                        "[LinkOut]\nFile=/var/recordings/link-out.mp4\n"
                        "[Folder]\nFile=/var/recordings/folder.mp4\n"
                        "[Missing]\nFile=/var/recordings/missing.mp4\n"
                        "[Relative]\nFile=var/recordings/front.mp4\n")
        cases = [
            ("unknown recording", self.uri("Recording-9")),
            ("recording without media", self.uri("Recording-2")),
            ("host path outside the root", self.uri("Outside")),
            ("climbing out of the root", self.uri("Climbing")),
            ("link out of the root", self.uri("LinkOut")),
            ("folder", self.uri("Folder")),
            ("missing file", self.uri("Missing")),
            ("relative path", self.uri("Relative")),
            ("no onvifreplayid", self.rtspd.uri("onvifreplayext=1")),
            ("other path", f"{self.rtspd.base_url}/onvif-media/record/other?onvifreplayid=Recording-1"),
        ]
        connection = self.connect()
        for what, uri in cases:
            with self.subTest(what):
                self.assertEqual(connection.request("DESCRIBE", uri).status, 404)
        self.assertEqual(connection.request("DESCRIBE", self.uri()).status, 200)

    def test_ranges_the_library_would_abort_on_are_refused_and_the_server_lives(self):
        before = START - datetime.timedelta(hours=1)
        after = START + datetime.timedelta(hours=1)
        cases = [
            ({"Range": "npt=0-0"}, 457),
            ({"Range": "npt=2-1"}, 457),
            ({"Range": f"npt={RECORDING_SECONDS}-"}, 457),
            ({"Range": f"clock={clock_time(before)}-{clock_time(START)}"}, 457),
            ({"Range": f"clock={clock_time(after)}-"}, 457),
            ({"Range": "smpte=0:00:01-0:00:01"}, 457),
            ({"Range": f"smpte=0:00:0{RECORDING_SECONDS}-"}, 457),
            # Ends that fall into one nanosecond of the library's clock.
            ({"Range": "npt=0-0.0000000001"}, 457),
            ({"Range": "npt=1.0000000001-1.0000000002"}, 457),
            ({"Range": f"clock={clock_time(START + datetime.timedelta(seconds=1))[:-1]}.0000000001Z-"
                       f"{clock_time(START + datetime.timedelta(seconds=1))[:-1]}.0000000002Z"}, 457),
            ({"Range": "npt=garbage"}, 400),
            ({"Range": "clock=yesterday-"}, 400),
            ({"Scale": "-1"}, 551),
            ({"Speed": "0"}, 551),
            ({"Scale": "fast"}, 400),
        ]
        connection = self.connect()
        self.assertEqual(setup_tcp(connection, self.uri(), ONVIF).status, 200)
        for headers, status in cases:
            with self.subTest(**headers):
                self.assertEqual(connection.request("PLAY", self.uri(), dict(ONVIF, **headers)).status,
                                 status)
        played = connection.request("PLAY", self.uri(), dict(ONVIF, Range="npt=1-"))
        self.assertEqual(played.status, 200)
        self.assertIsNotNone(parse_onvif_packet(connection.read_packet()))
        with self.connect() as other:
            self.assertEqual(setup_tcp(other, self.uri(), ONVIF).status, 200)
            self.assertEqual(other.request("PLAY", self.uri(), dict(ONVIF, Range="smpte=0:00:01-")).status, 200)
            self.assertIsNotNone(parse_onvif_packet(other.read_packet()))
            self.assertEqual(other.request("TEARDOWN", self.uri(), ONVIF).status, 200)

    def test_session_timeout_is_announced_and_enforced(self):
        cases = [(60, "60"), (0, "0"), (99999999999, "2147483647")]
        for asked, announced in cases:
            with self.subTest(session_timeout=asked):
                with RtspConnection("127.0.0.1", self.rtspd.port, "viewer",
                                    self.root.passwords["viewer"]) as connection:
                    set_up = setup_tcp(connection, self.uri(timeout=asked))
                    self.assertEqual(set_up.status, 200)
                    timeout = re.search(r";timeout=(\d+)", set_up.header("Session"))
                    self.assertEqual(timeout.group(1) if timeout else "60", announced,
                                     set_up.header("Session"))

        # A session set up and then left idle ends after its timeout.
        connection = self.connect()
        self.assertEqual(setup_tcp(connection, self.uri(timeout=1)).status, 200)
        self.wait_for_log(r"session\(s\) timed out")
        self.assertEqual(connection.request("PLAY", self.uri(timeout=1)).status, 454)

    def test_garbage_and_idle_connections_do_not_stop_it(self):
        with socket.create_connection(("127.0.0.1", self.rtspd.port), timeout=GUARD_SECONDS) as junk:
            junk.sendall(b"\x00\xff\xfeNOT RTSP AT ALL\r\n" + b"A" * 70000 + b"\r\n\r\n")
            answer = b""
            try:
                while b"\r\n\r\n" not in answer:
                    chunk = junk.recv(4096)
                    if not chunk:
                        break
                    answer += chunk
            except ConnectionResetError:
                pass
            self.assertTrue(answer == b"" or answer.startswith(b"RTSP/1.0 400"), answer[:100])
        # More than one address keeps: the rest are closed as they come, and
        # another address is served.
        idle = [socket.create_connection(("127.0.0.1", self.rtspd.port)) for _ in range(100)]
        try:
            other = RtspConnection("127.0.0.1", self.rtspd.port, "viewer", self.root.passwords["viewer"],
                                   source="127.0.0.2")
            self.addCleanup(other.close)
            self.assertEqual(other.request("DESCRIBE", self.uri()).status, 200)
        finally:
            for connection in idle:
                connection.close()

    def test_a_changed_users_file_is_taken_in_for_the_next_login_and_on_sighup(self):
        with RtspConnection("127.0.0.1", self.rtspd.port, "late", "not-yet") as connection:
            self.assertEqual(connection.request("DESCRIBE", self.uri()).status, 401)
        self.root.add_user("late", "User")
        with RtspConnection("127.0.0.1", self.rtspd.port, "late",
                            self.root.passwords["late"]) as connection:
            self.assertEqual(connection.request("DESCRIBE", self.uri()).status, 200)
        self.rtspd.process.send_signal(signal.SIGHUP)
        self.wait_for_log("users file .* reloaded")
        with RtspConnection("127.0.0.1", self.rtspd.port, "late",
                            self.root.passwords["late"]) as connection:
            self.assertEqual(connection.request("DESCRIBE", self.uri()).status, 200)

    def test_sigterm_ends_playing_sessions_and_exits_0(self):
        connection = self.connect()
        self.assertEqual(setup_tcp(connection, self.uri(), ONVIF).status, 200)
        self.assertEqual(connection.request("PLAY", self.uri(), ONVIF).status, 200)
        connection.read_packet()
        self.assertEqual(self.rtspd.stop(), 0)
        with self.assertRaises((ConnectionError, OSError)):
            while True:
                connection.read_packet()


class StartUp(ReplayTestCase):
    """What rtspd is started with: listeners, and the settings it refuses."""

    def rtspd_arguments(self):
        return ("--listen", "127.0.0.1", "--listen", "[::1]")

    def test_every_listener_serves_at_the_configured_port(self):
        port = self.rtspd.port
        # Starting returns at the first listening line; the second may follow.
        second = f"listening on rtsp://[::1]:{port}"
        deadline = time.monotonic() + GUARD_SECONDS
        while second not in self.rtspd.stdout_lines and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIn(second, self.rtspd.stdout_lines)
        for host in ("127.0.0.1", "::1"):
            with self.subTest(host=host):
                with RtspConnection(host, port, "viewer", self.root.passwords["viewer"]) as connection:
                    self.assertEqual(connection.request("OPTIONS", self.rtspd.uri("x=1")).status, 200)

    def test_bad_settings_are_refused_with_a_message(self):
        from device import RTSP_CONF, USERS_CONF
        from replay_stream import Rtspd as RtspdProcess
        cases = [
            ("port out of range", {RTSP_CONF: "[Network.RTSP]\nPort=70000\n"}, (), "port 70000"),
            ("users file readable by others", {}, (), "mode 0644"),
            ("no numeric address", {}, ("--listen", "localhost"), "'localhost'"),
            ("unknown option", {}, ("--bogus",), "bogus"),
            ("relative recordings path", {}, ("--recordings", "etc/recordings.conf"), "absolute device path"),
            ("no session admitted", {}, ("--max-sessions", "0"), "--max-sessions must be at least 1"),
            ("unicast multicast range", {}, ("--multicast-range", "10.0.0.1-10.0.0.9"), "no IPv4 multicast group"),
            ("reversed multicast range", {}, ("--multicast-range", "239.0.0.9-239.0.0.1"), "comes before"),
            ("multicast TTL out of range", {}, ("--multicast-ttl", "256"), "--multicast-ttl must be 1 to 255"),
        ]
        for what, files, arguments, message in cases:
            with self.subTest(what):
                saved = {path: self.root.read(path) for path in (RTSP_CONF, USERS_CONF)}
                for path, text in files.items():
                    self.root.write(path, text)
                if what.startswith("users file"):
                    os.chmod(self.root.host_path(USERS_CONF), 0o644)
                refused = RtspdProcess(self.root, arguments, name="refused")
                self.assertNotEqual(refused.run_to_exit(), 0)
                self.assertIn(message, refused.stderr_text())
                for path, data in saved.items():
                    self.root.write(path, data)
                os.chmod(self.root.host_path(USERS_CONF), 0o600)


class RecordingsElsewhere(ReplayTestCase):
    """wsd and rtspd given one other recordings configuration agree on it;
    the default file is not read."""

    ELSEWHERE = "/var/lib/recordings/recordings.conf"

    def prepare_root(self, root):
        super().prepare_root(root)
        os.makedirs(os.path.dirname(root.host_path(self.ELSEWHERE)), exist_ok=True)
        root.write(self.ELSEWHERE, root.read(RECORDINGS_CONF))
        root.write(RECORDINGS_CONF, "[Recording-1]\nFile=/var/recordings/missing.mp4\n")

    def daemon_arguments(self):
        return ("--recordings", self.ELSEWHERE)

    def rtspd_arguments(self):
        return ("--recordings", self.ELSEWHERE)

    def test_the_uri_wsd_hands_out_plays(self):
        uri = self.replay_uri()
        with RtspConnection("127.0.0.1", self.rtspd.port, "viewer", self.root.passwords["viewer"]) as connection:
            self.assertEqual(connection.request("DESCRIBE", uri).status, 200)
            self.assertEqual(connection.request("DESCRIBE", uri.replace("Recording-1", "Recording-3")).status, 404)


class ConnectionBounds(ReplayTestCase):
    """Connections beyond --max-connections are closed as they come; those
    without a session that stay silent longer than --idle-timeout are closed."""

    def rtspd_arguments(self):
        return ("--max-connections", "8", "--idle-timeout", "1")

    def assertClosedByServer(self, connection):
        connection.settimeout(GUARD_SECONDS)
        self.assertEqual(connection.recv(1), b"")

    def test_silent_and_trickling_connections_are_closed_sessions_stay(self):
        with RtspConnection("127.0.0.1", self.rtspd.port, "viewer",
                            self.root.passwords["viewer"]) as playing:
            uri = self.rtspd.uri(QUERY.format("Recording-1", 60))
            self.assertEqual(setup_tcp(playing, uri).status, 200)
            # Played: a session never played would end at the idle timeout.
            self.assertEqual(playing.request("PLAY", uri).status, 200)
            with socket.create_connection(("127.0.0.1", self.rtspd.port)) as silent:
                self.assertClosedByServer(silent)
            with socket.create_connection(("127.0.0.1", self.rtspd.port)) as trickling:
                trickling.settimeout(GUARD_SECONDS)
                closed = False
                for byte in b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n" * 20:
                    try:
                        trickling.sendall(bytes([byte]))
                    except OSError:
                        closed = True
                        break
                    time.sleep(0.1)
                if not closed:
                    self.assertClosedByServer(trickling)
            # The connection that holds a session outlived them all.
            self.assertEqual(playing.request("PAUSE", uri).status, 200)


class ConnectionSlots(ReplayTestCase):
    """One address keeps at most --max-connections-per-address connections;
    when --max-connections are open, the one without a session that has
    waited longest since its last answer makes room for a newcomer, and a
    newcomer finds none only when every connection holds a session."""

    def rtspd_arguments(self):
        return ("--max-connections", "8", "--max-connections-per-address", "4", "--idle-timeout", "60")

    def silent(self, source):
        connection = socket.create_connection(("127.0.0.1", self.rtspd.port), timeout=GUARD_SECONDS,
                                              source_address=(source, 0))
        self.addCleanup(connection.close)
        return connection

    def viewer(self, source):
        connection = RtspConnection("127.0.0.1", self.rtspd.port, "viewer", self.root.passwords["viewer"],
                                    source=source)
        self.addCleanup(connection.close)
        return connection

    def assertServedPromptly(self, source):
        started = time.monotonic()
        self.assertEqual(self.viewer(source).request("OPTIONS", self.rtspd.uri("x=1")).status, 200)
        self.assertLess(time.monotonic() - started, NEWCOMER_SECONDS)

    def test_an_address_holds_its_share_and_newcomers_find_room(self):
        held = [self.silent("127.0.0.2") for _ in range(4)]
        # Answered (and so started) in order: the first has waited longest.
        for connection in held:
            connection.sendall(b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n")
            self.assertTrue(connection.recv(4096).startswith(b"RTSP/1.0 200"))
        self.assertEqual(self.silent("127.0.0.2").recv(1), b"")
        held += [self.silent("127.0.0.3") for _ in range(4)]
        self.assertServedPromptly("127.0.0.4")
        self.assertEqual(held[0].recv(1), b"")
        self.wait_for_log(r"127\.0\.0\.2: connection closed to make room")

    def test_connections_that_hold_sessions_are_never_closed_for_room(self):
        uri = self.rtspd.uri(QUERY.format("Recording-1", 60))
        players = []
        for number in range(8):
            player = self.viewer(f"127.0.0.{2 + number // 4}")
            self.assertEqual(setup_tcp(player, uri).status, 200)
            players.append(player)
        self.assertEqual(self.silent("127.0.0.4").recv(1), b"")
        for player in players:
            self.assertEqual(player.request("GET_PARAMETER", uri).status, 200)
        # A session that ends gives its connection's room back.
        self.assertEqual(players[0].request("TEARDOWN", uri).status, 200)
        players[0].close()
        deadline = time.monotonic() + GUARD_SECONDS
        while True:
            try:
                self.assertEqual(self.viewer("127.0.0.4").request("OPTIONS", uri).status, 200)
                break
            except ConnectionError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)


class StalledReaders(ReplayTestCase):
    """Clients that ask for everything at once and never read: the server's
    memory stays flat and others are still served."""

    @classmethod
    def setUpClass(cls):
        cls._media = tempfile.TemporaryDirectory(prefix="zoz-media-")
        cls.media_file = os.path.join(cls._media.name, "front.mp4")
        # Far more than the socket buffers hold.
        make_recording(cls.media_file, seconds=10, width=1280, height=720)

    def resident_kib(self):
        with open(f"/proc/{self.rtspd.process.pid}/status") as status:
            return int(re.search(r"^VmRSS:\s+(\d+)", status.read(), re.MULTILINE).group(1))

    def test_clients_that_never_read_are_bounded(self):
        uri = self.rtspd.uri(QUERY.format("Recording-1", 60))
        for _ in range(3):
            stalled = self.connect_stalled()
            self.assertEqual(setup_tcp(stalled, uri).status, 200)
            self.assertEqual(stalled.request("PLAY", uri, dict(ONVIF, **{"Rate-Control": "no"})).status,
                             200)
        time.sleep(1)
        settled = self.resident_kib()
        time.sleep(3)
        self.assertLess(self.resident_kib() - settled, 4096)
        with RtspConnection("127.0.0.1", self.rtspd.port, "viewer",
                            self.root.passwords["viewer"]) as other:
            self.assertEqual(other.request("DESCRIBE", uri).status, 200)

    def connect_stalled(self):
        connection = RtspConnection("127.0.0.1", self.rtspd.port, "viewer",
                                    self.root.passwords["viewer"])
        connection.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.addCleanup(connection.close)
        return connection


if __name__ == "__main__":
    unittest.main()
