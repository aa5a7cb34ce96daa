"""Media for replays, made by GStreamer on the spot: small H.264 recordings
for the tests, a 1080p one for the benchmark. Needs nothing of the build."""

import socket
import subprocess

FRAME_RATE = 25


def make_recording(path, seconds, width=320, height=240, bitrate_kbps=2048, frame_rate=FRAME_RATE,
                   pattern="smpte", muxer="mp4mux"):
    """An H.264 MP4 file of a moving test pattern (videotestsrc's, SMPTE bars
    unless told) as a camera records it (Main profile, 8-bit 4:2:0, no
    B-frames), 25 frames a second unless told, a key frame every second; in
MP4 unless another muxer is named."""
    subprocess.run(
        ["gst-launch-1.0", "-q", "videotestsrc", f"num-buffers={round(seconds * frame_rate)}",
         f"pattern={pattern}", "horizontal-speed=4", "!",
         f"video/x-raw,format=I420,width={width},height={height},framerate={frame_rate}/1", "!",
         "x264enc", f"key-int-max={frame_rate}", "bframes=0", "speed-preset=ultrafast",
         f"bitrate={bitrate_kbps}", "!", "video/x-h264,profile=main", "!",
         "h264parse", "!", muxer, "!", "filesink", f"location={path}"],
        check=True, timeout=120, stdin=subprocess.DEVNULL)


def free_port():
    """A TCP port free on loopback right now; rtspd takes it from rtsp.conf."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
