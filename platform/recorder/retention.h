// A recording's MaximumRetentionTime: how long its closed segments are kept.
#pragma once

#include <glib.h>

#include <optional>

// The retention in microseconds of MaximumRetentionTime's text (an
// xsd:duration of days, hours, minutes and seconds): 0, kept until removed,
// for no text and for PT0S; nullopt for text that is no such duration or is
// negative.
std::optional<gint64> retention_parse(const char *text);

// Whether a closed segment that ended at end_us has passed a retention of
// retention_us at now_us. A retention of 0 keeps everything.
bool retention_expired(gint64 end_us, gint64 retention_us, gint64 now_us);
