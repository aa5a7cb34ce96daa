/*
 * Reduces a client's duration to whole seconds and writes them in one normal form, so that equal
 * lengths give equal text: "PT60M" and "PT1H" both become "PT1H". Text the parser would misread is
 * refused first; sign and fraction are then checked on the original text, because whole seconds no
 * longer show them. A refusal returns a constant message and leaves *canonical as it was.
 */
#include "retention_time.h"

#include <glib.h>

#include "duration/duration.h"

namespace {

// Seconds with two points ("PT1.2.3S"): the parser would read the first
// digits alone.
bool malformed_seconds(const char *text)
{
    return g_regex_match_simple("\\.[0-9]*\\.", text, G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT);
}

// Seconds with a fraction other than zero ("PT0.5S", "PT1.25S").
bool has_fraction(const char *text)
{
    return g_regex_match_simple("\\.[0-9]*[1-9][0-9]*S$", text, G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT);
}

// 90061 seconds give "P1DT1H1M1S" and 86400 give "P1D", since a "T" must not stand without a time
// part after it. Zero is answered separately because it would leave a bare "P", which is no
// duration.
std::string canonical_of(gint64 seconds)
{
    if (seconds == 0)
        return "PT0S";
    const gint64 days = seconds / 86400, hours = seconds / 3600 % 24, minutes = seconds / 60 % 60,
                 rest = seconds % 60;
    std::string text = "P";
    if (days > 0)
        text += std::to_string(days) + "D";
    if (hours > 0 || minutes > 0 || rest > 0)
        text += "T";
    if (hours > 0)
        text += std::to_string(hours) + "H";
    if (minutes > 0)
        text += std::to_string(minutes) + "M";
    if (rest > 0)
        text += std::to_string(rest) + "S";
    return text;
}

} // namespace

const char *retention_time_canonical(const char *text, std::string *canonical)
{
    gint64 seconds = 0;
    if (text == nullptr || malformed_seconds(text))
        return "MaximumRetentionTime: no xsd:duration";
    switch (wsd_parse_xsd_durationl(text, &seconds))
    {
    case DURATION_OK:
        break;
    case DURATION_UNDETERMINED:
        return "MaximumRetentionTime: years and months have no fixed length; give days";
    case DURATION_OVERFLOW:
        return "MaximumRetentionTime: longer than the device can keep (4294967295 seconds)";
    default:
        return "MaximumRetentionTime: no xsd:duration";
    }
    // The text is looked at too because "-PT0S" parses to zero seconds and would pass the first
    // test.
    if (seconds < 0 || text[0] == '-')
        return "MaximumRetentionTime: a negative duration";
    if (has_fraction(text))
        seconds++;
    *canonical = canonical_of(seconds);
    return nullptr;
}
