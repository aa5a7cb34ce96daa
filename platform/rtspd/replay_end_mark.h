// The end of the footage as the ONVIF replay extension marks it: E (end of
// a contiguous section) and T (no more data) belong to the last access
// unit, whose extension its first packet carries, and the stream's last
// packet is not the access unit's first when the unit has more packets (an
// access unit delimiter, slices). This element, after the stamp
// (replay_stamp.h), holds back the packets of one access unit (those of one
// frame) until the next one begins, and at the end of the stream sets E and
// T in every packet of the last. The packets it holds or pushes when a PLAY
// comes, and those on their way to it, were stamped with the previous PLAY's
// CSeq: it gives them the new one.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define REPLAY_TYPE_END_MARK (replay_end_mark_get_type())
G_DECLARE_FINAL_TYPE(ReplayEndMark, replay_end_mark, REPLAY, END_MARK, GstElement)

// The name the element is registered under, for launch text.
#define REPLAY_END_MARK_NAME "replayendmark"

// Registers the element (once, from any thread).
void replay_end_mark_register(void);

// The CSeq of the PLAY given last (its low byte goes into the extension):
// the packets held now and all later ones carry it; with prerolled (the
// pipeline is paused and its sinks hold what they send first when it plays
// again), also those of the access unit in the sink's preroll, which this
// element is still pushing. From any thread.
void replay_end_mark_set_cseq(ReplayEndMark *self, guint cseq, gboolean prerolled);

G_END_DECLS
