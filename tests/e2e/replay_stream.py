"""rtspd beside wsd on one temporary device root, with small recordings made
by GStreamer for the test (H.264 in MP4, 25 frames a second, a key frame
every second).

The build passes rtspd's path as ZOZ_RTSPD."""

import datetime
import os
import random
import re
import shutil
import tempfile
import time
import urllib.parse

from device import GUARD_SECONDS, RECORDINGS_CONF, RTSP_CONF, DeviceTestCase, ListeningProcess
from recording_media import free_port, make_recording
from rtsp_client import RtspConnection, TunnelledRtspConnection

RTSPD = os.environ["ZOZ_RTSPD"]
PLAY = "/onvif-media/record/play.zel"
RECORDING_SECONDS = 3
# 2026-12-24T08:00:00Z: the first frame of the test recordings.
START = datetime.datetime(2026, 12, 24, 8, 0, 0, tzinfo=datetime.timezone.utc)
MEDIA = "/var/recordings/front.mp4"


def clock_time(moment):
    return moment.strftime("%Y%m%dT%H%M%S") + (f".{moment.microsecond // 1000:03d}Z"
                                                if moment.microsecond else "Z")


# Starts of rtspd before giving up on finding a port nobody else takes.
PORT_ATTEMPTS = 5


class Rtspd(ListeningProcess):
    """rtspd on root; its log goes to NAME.stderr in the root's scratch folder."""

    def __init__(self, root, extra_args=(), name="rtspd", prefix=()):
        super().__init__([*prefix, RTSPD, "--root", root.path, *extra_args],
                         os.path.join(root.scratch, f"{name}.stderr"), "rtsp")
        self.root = root

    def start(self):
        """Starts rtspd at the port rtsp.conf names. Another process (a test
        beside this one) may take that port between the probe that found it
        free and rtspd's bind: then rtspd is started again on another one."""
        for attempt in range(PORT_ATTEMPTS):
            try:
                return super().start()
            except RuntimeError as error:
                if attempt == PORT_ATTEMPTS - 1 or "Address already in use" not in str(error):
                    raise
                self.root.write(RTSP_CONF, f"[Network.RTSP]\nPort={free_port()}\n")

    @property
    def port(self):
        return urllib.parse.urlsplit(self.base_url).port

    def uri(self, query):
        return f"{self.base_url}{PLAY}?{query}"


def with_credentials(uri, user, password):
    """The URI with the user's own credentials in it, as players take them."""
    parts = urllib.parse.urlsplit(uri)
    netloc = f"{urllib.parse.quote(user)}:{urllib.parse.quote(password)}@{parts.netloc}"
    return urllib.parse.urlunsplit(parts._replace(netloc=netloc))


class ReplayTestCase(DeviceTestCase):
    """wsd and rtspd on a root whose Recording-1 has media (MEDIA, START);
    Recording-2 and Recording-3 have none."""

    @classmethod
    def setUpClass(cls):
        cls._media = tempfile.TemporaryDirectory(prefix="zoz-media-")
        cls.media_file = os.path.join(cls._media.name, "front.mp4")
        make_recording(cls.media_file, RECORDING_SECONDS)

    @classmethod
    def tearDownClass(cls):
        cls._media.cleanup()

    def rtspd_arguments(self):
        """Hook: further rtspd options."""
        return ()

    def rtspd_prefix(self):
        """Hook: a command that runs rtspd (such as env), or nothing."""
        return ()

    def prepare_root(self, root):
        os.makedirs(os.path.dirname(root.host_path(MEDIA)), exist_ok=True)
        shutil.copyfile(self.media_file, root.host_path(MEDIA))
        root.write(RECORDINGS_CONF,
                   f"[Recording-1]\nSource=Camera-1\nFile={MEDIA}\n"
                   f"StartTime={START.strftime('%Y-%m-%dT%H:%M:%SZ')}\n"
                   "[Recording-2]\nSource=Camera-2\n[Recording-3]\n")
        root.write(RTSP_CONF, f"[Network.RTSP]\nPort={free_port()}\n")

    def setUp(self):
        super().setUp()
        self.rtspd = Rtspd(self.root, self.rtspd_arguments(), prefix=self.rtspd_prefix())
        self.rtspd.start()
        self.addCleanup(self.stop_rtspd)

    def stop_rtspd(self):
        status = self.rtspd.stop()
        log = self.rtspd.stderr_text()
        for name, password in self.root.passwords.items():
            self.assertNotIn(password, log, f"the password of {name} reached rtspd's log")
        self.assertEqual(status, 0, f"rtspd did not stop cleanly:\n{log}")

    def replay_uri(self, token="Recording-1", **setup):
        """The URI GetReplayUri hands out, asked of wsd by a viewer."""
        from device import client
        answer = self.daemon.call(client.get_replay_uri_body(token, **setup), "viewer")
        self.assertAnswered(answer)
        return client.uri_of(answer)

    def direct_viewer(self, query):
        """The viewer's RTSP connection straight to rtspd; and the RTSP URI
        with query."""
        connection = RtspConnection("127.0.0.1", self.rtspd.port, "viewer", self.root.passwords["viewer"])
        self.addCleanup(connection.close)
        return connection, self.rtspd.uri(query)

    def tunnelled_viewer(self, query):
        """The viewer's RTSP connection through wsd's port, relayed to rtspd,
        as the HTTP replay URI plays; and the RTSP URI it names."""
        wsd = urllib.parse.urlsplit(self.daemon.base_url)
        target = f"{PLAY}?{query}&tunnel=RTSP"
        connection = TunnelledRtspConnection(wsd.hostname, wsd.port, target, f"cookie{random.random()}",
                                             "viewer", self.root.passwords["viewer"])
        self.addCleanup(connection.close)
        self.assertEqual(connection.http_status, 200)
        return connection, f"rtsp://{wsd.netloc}{PLAY}?{query}"

    def wait_for_log(self, pattern):
        deadline = time.monotonic() + GUARD_SECONDS
        while time.monotonic() < deadline:
            if re.search(pattern, self.rtspd.stderr_text()):
                return
            time.sleep(0.1)
        self.fail(f"rtspd never logged {pattern!r}:\n{self.rtspd.stderr_text()}")
