// MaximumRetentionTime as the device keeps it: how long the recorder keeps a
// recording's media, as an xsd:duration in days, hours, minutes and seconds.
#pragma once

#include <string>

// The duration text a client gives, as the canonical text the recordings
// configuration keeps ("PT1H", "P1DT30M", "PT0S"): any non-negative
// duration of days, hours, minutes and seconds up to the duration parser's
// bound, a fraction of a second rounded up to the next second (so that no
// short retention reads as none). NULL when taken, else why not.
const char *retention_time_canonical(const char *text, std::string *canonical);
