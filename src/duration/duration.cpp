// xsd:duration text -> signed count of seconds.
//
// The remainder after "P" is split by one regular expression whose seven
// optional groups are the items in their required order. A well-formed
// remainder is taken whole by the first match, giving exactly eight pieces:
// an empty lead-in and the seven items. Anything else (text before, between
// or after the items, a repeated or misplaced item) shows up as a non-empty
// piece 0 or a non-empty piece at index 8 or beyond.
#include "duration/duration.h"

#include <cerrno>
#include <cstring>

#include "host/export.h"

namespace {

constexpr gint64 max_total_seconds = 4294967295;

constexpr const char duration_pattern[] =
    "((?:\\d+Y)?)((?:\\d+M)?)((?:\\d+D)?)((?:T)?)((?:\\d+H)?)((?:\\d+M)?)((?:[1234567890.]+S)?)";

enum piece_index
{
    PIECE_LEAD = 0,
    PIECE_YEARS = 1,
    PIECE_MONTHS = 2,
    PIECE_DAYS = 3,
    PIECE_TIME = 4,
    PIECE_HOURS = 5,
    PIECE_MINUTES = 6,
    PIECE_SECONDS = 7,
};

// The split runs in UTF-8 mode, where \d also matches non-ASCII digits that
// g_ascii_strtoll reads as 0, and where invalid UTF-8 makes the split fail.
// A duration is plain ASCII, so only the text before the first other byte is
// split; the rest is text the items did not take, which refuses the text
// unless an item before it already failed.
size_t ascii_length(const char *text)
{
    size_t length = 0;
    while (text[length] != '\0' && static_cast<unsigned char>(text[length]) <= 0x7f) {
        ++length;
    }
    return length;
}

}  // namespace

// Adds one day, hour, minute or second piece ("12D", "3.5S") to *total.
// Only the leading digits count; for seconds that drops the fraction.
static int accumulate_duration_component(const char *piece, int unit, gint64 *total)
{
    const gint64 limit = (max_total_seconds - *total) / unit;

    gchar *end = nullptr;
    errno = 0;
    const gint64 value = g_ascii_strtoll(piece, &end, 10);
    if ((errno == ERANGE && (value == G_MAXINT64 || value == G_MININT64)) || (errno != 0 && value == 0)) {
        return -1;
    }
    if (value > limit) {
        return -1;
    }
    *total += value * unit;
    return 0;
}

extern "C" ZOZ_EXPORT int wsd_parse_xsd_durationl(const char *text, gint64 *seconds)
{
    if (text == nullptr || strlen(text) < 3) {
        return DURATION_PARSE_ERROR;
    }

    gint64 sign = 1;
    const char *remainder = nullptr;
    if (text[0] == 'P') {
        remainder = text + 1;
    } else if (text[0] == '-' && text[1] == 'P') {
        sign = -1;
        remainder = text + 2;
    } else {
        return DURATION_PARSE_ERROR;
    }
    const size_t ascii = ascii_length(remainder);
    g_autofree gchar *ascii_remainder = g_strndup(remainder, ascii);

    // With a constant valid pattern and ASCII input the split does not fail;
    // if it ever does, the text is treated as not understood.
    g_auto(GStrv) pieces = g_regex_split_simple(duration_pattern, ascii_remainder,
                                                static_cast<GRegexCompileFlags>(0),
                                                static_cast<GRegexMatchFlags>(0));
    if (pieces == nullptr || pieces[0] == nullptr) {
        return DURATION_PARSE_ERROR;
    }

    gint64 total = 0;
    bool time_designator = false;
    bool undetermined = false;
    bool component_seen = false;

    for (int index = 0; pieces[index] != nullptr; ++index) {
        const char *piece = pieces[index];
        if (piece[0] == '\0') {
            continue;
        }

        int unit = 0;
        switch (index) {
        case PIECE_YEARS:
        case PIECE_MONTHS:
            undetermined = true;
            continue;
        case PIECE_DAYS:
            unit = 86400;
            break;
        case PIECE_TIME:
            time_designator = true;
            continue;
        case PIECE_HOURS:
        case PIECE_MINUTES:
        case PIECE_SECONDS:
            if (!time_designator) {
                return DURATION_PARSE_ERROR;
            }
            unit = index == PIECE_HOURS ? 3600 : index == PIECE_MINUTES ? 60 : 1;
            break;
        case PIECE_LEAD:
        default:
            // Text before the items, or any piece of a later match: text the
            // items did not take.
            return DURATION_PARSE_ERROR;
        }

        if (accumulate_duration_component(piece, unit, &total) != 0) {
            return DURATION_OVERFLOW;
        }
        component_seen = true;
    }

    if (remainder[ascii] != '\0') {
        return DURATION_PARSE_ERROR;
    }
    if (undetermined) {
        return DURATION_UNDETERMINED;
    }
    if (!component_seen) {
        return DURATION_PARSE_ERROR;
    }
    *seconds = sign * total;
    return DURATION_OK;
}
