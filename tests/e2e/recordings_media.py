"""Media the recording tests play and search: short H.264 files made once per
test run with GStreamer, and a recordings configuration naming them."""

import datetime
import os
import shutil
import tempfile

from recording_media import make_recording

MEDIA_DIR = "/var/recordings"

# (file name, width, height, frames per second, frames): a few seconds each.
CLIPS = {
    "front.mp4": (320, 240, 25, 75),
    "back.mp4": (176, 144, 10, 20),
}


def seconds_of(clip):
    _, _, rate, frames = CLIPS[clip]
    return frames / rate


def make_clips(folder):
    for name, (width, height, rate, _) in CLIPS.items():
        make_recording(os.path.join(folder, name), seconds_of(name), width, height, frame_rate=rate)
    with open(os.path.join(folder, "broken.mp4"), "wb") as stream:
        stream.write(b"not a media file\n" * 64)


class Clips:
    """The clips, made once in a folder of their own."""

    def __init__(self):
        self._folder = tempfile.TemporaryDirectory(prefix="zoz-clips-")
        make_clips(self._folder.name)

    def install(self, root):
        """Copies every clip into root's media folder."""
        target = root.host_path(MEDIA_DIR)
        os.makedirs(target, exist_ok=True)
        for name in os.listdir(self._folder.name):
            shutil.copy(os.path.join(self._folder.name, name), target)

    def path_of(self, name):
        return os.path.join(self._folder.name, name)

    def cleanup(self):
        self._folder.cleanup()


def utc(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))


def recordings_conf(recordings):
    """recordings: {token: {key: value}} as the configuration's groups."""
    return "".join(f"[{token}]\n" + "".join(f"{key}={value}\n" for key, value in keys.items()) + "\n"
                   for token, keys in recordings.items())


MANY_START = datetime.datetime(2026, 12, 1, tzinfo=datetime.timezone.utc)


def many_start(number):
    """The start of the number-th of many recordings: a minute apart."""
    return MANY_START + datetime.timedelta(minutes=number)


def install_many(root, clip_path, count):
    """count recordings, each a distinct file (the clip with a trailing MP4
    "free" box that holds its number), from Camera-0 to Camera-15, a minute
    apart. Returns the configuration's text."""
    with open(clip_path, "rb") as stream:
        clip = stream.read()
    folder = root.host_path(MEDIA_DIR + "/many")
    os.makedirs(folder, exist_ok=True)
    recordings = {}
    for number in range(count):
        payload = f"recording {number}".encode()
        with open(os.path.join(folder, f"{number}.mp4"), "wb") as stream:
            stream.write(clip + (8 + len(payload)).to_bytes(4, "big") + b"free" + payload)
        recordings[f"Recording-{number}"] = {
            "Source": f"Camera-{number % 16}", "Description": f"Stored recording number {number}",
            "File": f"{MEDIA_DIR}/many/{number}.mp4",
            "StartTime": many_start(number).strftime("%Y-%m-%dT%H:%M:%SZ")}
    return recordings_conf(recordings)
