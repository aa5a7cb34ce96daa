// The ONVIF replay extension (profile 0xABAC) on every RTP packet: the
// frame's recording time as NTP time (the segment's stream time plus
// ntp-offset), C for a clean point, D for the first packet after a start
// or a flush and for a discontinuity, and the low byte of the PLAY's CSeq;
// E and T are the end mark's (replay_end_mark.h). It writes the same packet
// rtponviftimestamp writes, but puts the extension in a new first memory
// beside the payloader's header, leaving the payload where it is: the
// library's way copies every packet's payload into memory of its own,
// about a sixth of a paced session's CPU and more of an export's.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define REPLAY_TYPE_STAMP (replay_stamp_get_type())
G_DECLARE_FINAL_TYPE(ReplayStamp, replay_stamp, REPLAY, STAMP, GstElement)

// The name the element is registered under, for launch text.
#define REPLAY_STAMP_NAME "replaystamp"

// The caps of the reference timestamps the element reads, with
// use-reference-timestamps, as each packet's UTC time of recording.
GstCaps *replay_stamp_reference_caps(void);

// Registers the element (once, from any thread).
void replay_stamp_register(void);

G_END_DECLS
