// rtspd's own checks of what a client sends, before gst-rtsp-server sees it:
// the replay URI's query, and the Range, Scale and Speed of a PLAY. Pure
// functions of their texts, so that they can be fuzzed whole. The library
// (1.22.0) aborts the process on some ranges it accepts syntactically (an
// empty range, a clock range outside the recording), so only ranges that
// fall inside the recording pass.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

#include "replay_timeline.h"

// RTSP status codes these checks answer with.
enum replay_status
{
    REPLAY_STATUS_OK = 200,
    REPLAY_STATUS_BAD_REQUEST = 400,
    REPLAY_STATUS_INVALID_RANGE = 457,
    REPLAY_STATUS_OPTION_NOT_SUPPORTED = 551,
};

struct replay_query
{
    std::string recording; // onvifreplayid, decoded; empty when absent
    // session_timeout in seconds, clamped to what an RTSP Session header can
    // carry; nullopt when absent or not a decimal number.
    std::optional<guint> session_timeout;
    bool multicast = false; // streamtype=multicast, as GetReplayUri's RTP-Multicast URIs carry
};

// The largest session timeout the library prints faithfully (it prints a
// signed int).
inline constexpr guint replay_session_timeout_max = G_MAXINT;

// The library makes a stream's control URI by appending "/stream=N" to the
// Content-Base, which is the request URI with its query and a "/": so a
// SETUP's or PLAY's query ends in the control part. Splits a query into what
// the replay URI carried and that control part ("" for the aggregate, also
// when only the Content-Base's "/" ends the query, or "/stream=N").
struct replay_control_split
{
    std::string query;
    std::string control;
};
replay_control_split replay_split_control(const char *query);

// Parses a URI query ("a=b&c=d", NULL allowed) after splitting off the
// control part. Keys are matched exactly;
// the first of a repeated key counts; values are percent-decoded, and a
// value that does not decode (or decodes to a NUL) counts as absent.
replay_query replay_query_parse(const char *query);

// What is known of the recording a PLAY asks for.
struct replay_window
{
    std::optional<replay_timeline> timeline; // where the media lies on the clock; none when unknown
    gint64 duration_ns;             // < 0 when unknown
};

// Checks a Range header's value (NULL: no header, which is fine). Accepted:
// "npt=START-[END]" or "npt=-END" (seconds or H:MM:SS[.f], START "now") and
// "clock=YYYYMMDDTHHMMSS[.f]Z-[END]", with the range's start inside the
// recording and an end after the start. 400 for what does not parse, 457 for
// what parses but falls outside the recording or is empty, and for any range
// of a recording whose length is unknown. smpte ranges pass: they are
// checked by their segment alone (replay_segment.h), as every range is.
replay_status replay_check_range(const char *range, const replay_window &window);

// Checks a Scale or Speed header's value (NULL: none). A positive decimal
// up to 64 passes; a negative or zero one asks for reverse playback or a
// standstill, which are not offered (551); anything else is 400.
replay_status replay_check_rate(const char *rate);
