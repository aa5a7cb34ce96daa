"""GStreamer's rtspsrc driven as an application drives it (python3-gi): the
RTP packets it receives, read whole from an appsink, and the seeks an
application sends it."""

import time

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

from rtsp_client import NTP_UNIX_OFFSET, READ_TIMEOUT_SECONDS, parse_onvif_packet  # noqa: E402

Gst.init(None)


def ntp_position(moment):
    """A wall-clock time as rtspsrc's ONVIF mode measures positions: since 1900."""
    return int((moment.timestamp() + NTP_UNIX_OFFSET) * Gst.SECOND)


class RtspsrcPlayer:
    """rtspsrc ! appsink. Nothing is decoded: the packets are the server's."""

    def __init__(self, location, user, password, onvif_mode):
        self.pipeline = Gst.Pipeline.new("player")
        self.source = Gst.ElementFactory.make("rtspsrc")
        self.source.set_property("location", location)
        self.source.set_property("user-id", user)
        self.source.set_property("user-pw", password)
        self.source.set_property("onvif-mode", onvif_mode)
        self.source.set_property("protocols", "tcp")
        self.sink = Gst.ElementFactory.make("appsink")
        self.sink.set_property("sync", False)
        self.pipeline.add(self.source)
        self.pipeline.add(self.sink)
        self.source.connect("pad-added", self._pad_added)

    def _pad_added(self, _source, pad):
        sink_pad = self.sink.get_static_pad("sink")
        if not sink_pad.is_linked():
            pad.link(sink_pad)

    def start(self, state=Gst.State.PLAYING):
        """Goes to state; in PAUSED a seek is one before PLAY."""
        self.pipeline.set_state(state)
        result, _, _ = self.pipeline.get_state(READ_TIMEOUT_SECONDS * Gst.SECOND)
        if result == Gst.StateChangeReturn.FAILURE:
            raise AssertionError(f"rtspsrc did not start: {self.error(0)}")

    def seek(self, position_ns, rate=1.0):
        """Seeks as GStreamer's ONVIF client example does: an event to rtspsrc itself."""
        event = Gst.Event.new_seek(rate, Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.KEY_UNIT,
                                   Gst.SeekType.SET, position_ns, Gst.SeekType.NONE, -1)
        return self.source.send_event(event)

    def packet(self, deadline=None):
        """The next packet with the ONVIF extension, or None when none came in time."""
        deadline = deadline or time.monotonic() + READ_TIMEOUT_SECONDS
        while time.monotonic() < deadline:
            sample = self.sink.emit("try-pull-sample", Gst.SECOND)
            if sample is None:
                if self.sink.get_property("eos"):
                    return None
                continue
            buffer = sample.get_buffer()
            parsed = parse_onvif_packet(buffer.extract_dup(0, buffer.get_size()))
            if parsed:
                return parsed
        return None

    def packet_where(self, condition):
        """The first packet to come in time that meets condition; None when none does."""
        deadline = time.monotonic() + READ_TIMEOUT_SECONDS
        while True:
            packet = self.packet(deadline)
            if packet is None or condition(packet):
                return packet
        return None

    def error(self, timeout_seconds=READ_TIMEOUT_SECONDS):
        """The text of the first error the pipeline posts within the time, or None."""
        message = self.pipeline.get_bus().timed_pop_filtered(timeout_seconds * Gst.SECOND,
                                                              Gst.MessageType.ERROR)
        return message.parse_error()[0].message if message else None

    def stop(self):
        self.pipeline.set_state(Gst.State.NULL)
        self.pipeline.get_state(READ_TIMEOUT_SECONDS * Gst.SECOND)
