// The recorder's times as its files write them: xsd:dateTime in UTC with
// milliseconds, "2027-01-04T22:30:00.123Z".
#pragma once

#include <glib.h>

#include <optional>
#include <string>

std::string recorder_time_text(gint64 utc_us);

// Any xsd:dateTime with a zone; nullopt when text is none.
std::optional<gint64> recorder_time_parse(const char *text);
