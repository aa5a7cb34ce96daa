#include "replay_request.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr double max_rate = 64.0;
// Seconds beyond which a time cannot name a frame of any recording, and
// below which doubles still hold nanoseconds exactly enough.
constexpr double max_seconds = 1e9;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Takes a run of digits off the front of text; nullopt when there is none or
// it is too long to mean a time.
std::optional<double> take_digits(std::string_view *text, size_t max_length = 12)
{
    size_t length = 0;
    double value = 0;
    while (length < text->size() && is_digit((*text)[length]))
    {
        value = value * 10 + ((*text)[length] - '0');
        length++;
    }
    if (length == 0 || length > max_length)
        return std::nullopt;
    text->remove_prefix(length);
    return value;
}

// The digits after a "." as a fraction; *count says how many there were.
double take_fraction_digits(std::string_view *text, size_t *count)
{
    double scale = 0.1, value = 0;
    size_t length = 0;
    while (length < text->size() && is_digit((*text)[length]))
    {
        value += ((*text)[length] - '0') * scale;
        scale /= 10;
        length++;
    }
    text->remove_prefix(length);
    *count = length;
    return value;
}

// An optional "." and fraction digits; a "." needs a digit after it, as the
// library's range parser wants. nullopt for a "." alone.
std::optional<double> take_fraction(std::string_view *text)
{
    if (text->empty() || text->front() != '.')
        return 0.0;
    std::string_view rest = text->substr(1);
    size_t count = 0;
    const double value = take_fraction_digits(&rest, &count);
    if (count == 0)
        return std::nullopt;
    *text = rest;
    return value;
}

bool take_char(std::string_view *text, char expected)
{
    if (text->empty() || text->front() != expected)
        return false;
    text->remove_prefix(1);
    return true;
}

// npt-time: "now", seconds[.f] or H:MM:SS[.f]. The value is nullopt for
// "now". Nothing is taken off text unless a whole time is there.
bool take_npt_time(std::string_view *text, std::optional<double> *seconds)
{
    std::string_view rest = *text;
    if (rest.substr(0, 3) == "now")
    {
        text->remove_prefix(3);
        seconds->reset();
        return true;
    }
    const size_t before = rest.size();
    const std::optional<double> first = take_digits(&rest);
    if (!first)
        return false;
    double value = *first;
    if (take_char(&rest, ':'))
    {
        // The library reads at most two digits of hours.
        if (before - rest.size() > 3)
            return false;
        const std::optional<double> minutes = take_digits(&rest, 2);
        if (!minutes || *minutes > 59 || !take_char(&rest, ':'))
            return false;
        const std::optional<double> whole_seconds = take_digits(&rest, 2);
        if (!whole_seconds || *whole_seconds > 59)
            return false;
        value = value * 3600 + *minutes * 60 + *whole_seconds;
    }
    const std::optional<double> fraction = take_fraction(&rest);
    if (!fraction)
        return false;
    value += *fraction;
    if (value > max_seconds)
        return false;
    *seconds = value;
    *text = rest;
    return true;
}

// utc-time: YYYYMMDDTHHMMSS[.f]Z, as µs since the Unix epoch.
bool take_clock_time(std::string_view *text, gint64 *unix_us)
{
    if (text->size() < 16)
        return false;
    const std::string_view fixed = text->substr(0, 15);
    for (size_t i = 0; i < fixed.size(); i++)
    {
        if (i == 8 ? fixed[i] != 'T' : !is_digit(fixed[i]))
            return false;
    }
    auto number = [&](size_t at, size_t length) {
        int value = 0;
        for (size_t i = at; i < at + length; i++)
            value = value * 10 + (fixed[i] - '0');
        return value;
    };
    text->remove_prefix(15);
    const std::optional<double> fraction = take_fraction(text);
    if (!fraction || !take_char(text, 'Z'))
        return false;
    // GLib checks the calendar: no 30 February, no hour 24.
    g_autoptr(GDateTime) time = g_date_time_new_utc(number(0, 4), number(4, 2), number(6, 2), number(9, 2),
                                                   number(11, 2), number(13, 2));
    if (time == nullptr)
        return false;
    *unix_us = g_date_time_to_unix(time) * G_USEC_PER_SEC + static_cast<gint64>(*fraction * G_USEC_PER_SEC);
    return true;
}

// Start and end as offsets into the recording, in seconds; a missing start
// is the recording's beginning.
struct offsets
{
    std::optional<double> start;
    std::optional<double> end;
};

replay_status parse_npt(std::string_view text, offsets *range)
{
    // The library reads a start as H:MM:SS when a ":" stands anywhere after
    // it, so a start in seconds before an end in H:MM:SS does not parse there.
    const bool start_in_seconds = !text.empty() && is_digit(text.front()) &&
                                  text.substr(0, text.find('-')).find(':') == std::string_view::npos;
    if (start_in_seconds && text.find(':') != std::string_view::npos)
        return REPLAY_STATUS_BAD_REQUEST;
    const bool has_start = take_npt_time(&text, &range->start);
    if (!take_char(&text, '-'))
        return REPLAY_STATUS_BAD_REQUEST;
    // "-END" needs its end; "START-" may leave it out.
    if (!text.empty() || !has_start)
    {
        if (!take_npt_time(&text, &range->end) || !range->end || !text.empty())
            return REPLAY_STATUS_BAD_REQUEST;
    }
    return REPLAY_STATUS_OK;
}

replay_status parse_clock(std::string_view text, const replay_window &window, offsets *range)
{
    gint64 start_us = 0;
    if (!take_clock_time(&text, &start_us) || !take_char(&text, '-'))
        return REPLAY_STATUS_BAD_REQUEST;
    std::optional<gint64> end_us;
    if (!text.empty())
    {
        gint64 parsed = 0;
        if (!take_clock_time(&text, &parsed) || !text.empty())
            return REPLAY_STATUS_BAD_REQUEST;
        end_us = parsed;
    }
    // Wall-clock times mean nothing for a recording that does not say when it began.
    if (!window.timeline)
        return REPLAY_STATUS_INVALID_RANGE;
    // A start before the recording plays it from its beginning, one in a gap
    // from the data after it.
    range->start = std::max<gint64>(window.timeline->offset_of(start_us), 0) / 1e6;
    if (end_us)
        range->end = window.timeline->offset_of(*end_us) / 1e6;
    return REPLAY_STATUS_OK;
}

} // namespace

replay_control_split replay_split_control(const char *query)
{
    replay_control_split split;
    if (query == nullptr)
        return split;
    const std::string_view text(query);
    const size_t slash = text.rfind('/');
    if (slash != std::string_view::npos)
    {
        std::string_view control = text.substr(slash + 1);
        bool stream = control.empty();
        if (control.substr(0, 7) == "stream=")
        {
            control.remove_prefix(7);
            stream = !control.empty() && std::all_of(control.begin(), control.end(), is_digit);
        }
        if (stream)
        {
            split.query = std::string(text.substr(0, slash));
            // A bare "/" is the Content-Base's own end: the aggregate.
            if (slash + 1 < text.size())
                split.control = std::string(text.substr(slash));
            return split;
        }
    }
    split.query = query;
    return split;
}

replay_query replay_query_parse(const char *query)
{
    replay_query parsed;
    if (query == nullptr)
        return parsed;
    bool have_recording = false, have_timeout = false, have_stream_type = false;
    g_auto(GStrv) pairs = g_strsplit(replay_split_control(query).query.c_str(), "&", -1);
    for (gchar **pair = pairs; *pair != nullptr; pair++)
    {
        const char *equals = strchr(*pair, '=');
        if (equals == nullptr)
            continue;
        const std::string_view key(*pair, static_cast<size_t>(equals - *pair));
        const bool recording = key == "onvifreplayid" && !have_recording;
        const bool timeout = key == "session_timeout" && !have_timeout;
        const bool stream_type = key == "streamtype" && !have_stream_type;
        if (!recording && !timeout && !stream_type)
            continue;
        have_recording |= recording;
        have_timeout |= timeout;
        have_stream_type |= stream_type;
        g_autofree gchar *value = g_uri_unescape_string(equals + 1, nullptr);
        if (value == nullptr || *value == '\0')
            continue;
        if (recording)
        {
            parsed.recording = value;
            continue;
        }
        if (stream_type)
        {
            parsed.multicast = strcmp(value, "multicast") == 0;
            continue;
        }
        guint64 seconds = 0;
        const char *digit = value;
        for (; is_digit(*digit); digit++)
            seconds = std::min<guint64>(seconds * 10 + (*digit - '0'), replay_session_timeout_max);
        if (*digit == '\0')
            parsed.session_timeout = static_cast<guint>(seconds);
    }
    return parsed;
}

replay_status replay_check_range(const char *range, const replay_window &window)
{
    if (range == nullptr)
        return REPLAY_STATUS_OK;
    std::string_view text(range);
    offsets parsed;
    replay_status status;
    if (text.substr(0, 4) == "npt=")
        status = parse_npt(text.substr(4), &parsed);
    else if (text.substr(0, 6) == "clock=")
        status = parse_clock(text.substr(6), window, &parsed);
    else if (text.substr(0, 5) == "smpte")
        // Frames: only the segment the library makes of them tells.
        return REPLAY_STATUS_OK;
    else
        return text.find('=') == std::string_view::npos ? REPLAY_STATUS_BAD_REQUEST : REPLAY_STATUS_INVALID_RANGE;
    if (status != REPLAY_STATUS_OK)
        return status;

    // Without the recording's length no range can be known to be inside it.
    if (window.duration_ns < 0)
        return REPLAY_STATUS_INVALID_RANGE;
    const double start = parsed.start.value_or(0);
    if (parsed.end && *parsed.end <= start)
        return REPLAY_STATUS_INVALID_RANGE;
    if (start * 1e9 >= static_cast<double>(window.duration_ns))
        return REPLAY_STATUS_INVALID_RANGE;
    return REPLAY_STATUS_OK;
}

replay_status replay_check_rate(const char *rate)
{
    if (rate == nullptr)
        return REPLAY_STATUS_OK;
    // [-]digits[.[digits]] or [-].digits
    std::string_view text(rate);
    const bool negative = take_char(&text, '-');
    const std::optional<double> whole = take_digits(&text, 6);
    size_t fraction_count = 0;
    double fraction = 0;
    if (take_char(&text, '.'))
        fraction = take_fraction_digits(&text, &fraction_count);
    if (!text.empty() || (!whole && fraction_count == 0))
        return REPLAY_STATUS_BAD_REQUEST;
    const double value = whole.value_or(0) + fraction;
    if (negative || value == 0 || value > max_rate)
        return REPLAY_STATUS_OPTION_NOT_SUPPORTED;
    return REPLAY_STATUS_OK;
}
