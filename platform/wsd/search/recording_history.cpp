/*
 * Derives events from a recording's start and end, turns them into messages, and packs them into
 * lines for storage. A search takes the state at its starting point from recording_state_at and
 * the changes from recording_history; both give nothing without a span. history_event_line and
 * history_event_of_line are inverses, so a change to the format has to be made in both.
 */
#include "recording_history.h"

#include <charconv>

#include "events/event_topics.h"
#include "recording_records.h"

namespace {

bool is_recording_kind(history_kind kind)
{
    return kind == history_kind::recording_started || kind == history_kind::recording_stopped;
}

bool is_on(history_kind kind)
{
    return kind == history_kind::recording_started || kind == history_kind::data_present;
}

} // namespace

std::vector<history_event> recording_history(const catalogued_recording &recording)
{
    if (!recording.has_span())
        return {};
    const gint64 start = *recording.start_us;
    const gint64 end = recording.end_us();
    std::vector<history_event> events = {{history_kind::recording_started, start, false, recording.token}};
    const bool track = recording.video_track() != nullptr;
    if (track)
        events.push_back({history_kind::data_present, start, false, recording.token});
    // The track's end comes before the recording's, mirroring the start, so data is never shown
    // present in a recording that has stopped. Events at the same time rely on this order, even
    // when start equals end and all four share one time.
    if (track)
        events.push_back({history_kind::data_absent, end, false, recording.token});
    events.push_back({history_kind::recording_stopped, end, false, recording.token});
    return events;
}

std::vector<history_event> recording_state_at(const catalogued_recording &recording, gint64 at_us, bool forward)
{
    if (!recording.has_span())
        return {};
    const gint64 start = *recording.start_us;
    const gint64 end = recording.end_us();
    // Events at at_us itself are results of the search, not its start state.
    const bool on = forward ? (start < at_us && at_us <= end) : (start <= at_us && at_us < end);
    std::vector<history_event> state = {
        {on ? history_kind::recording_started : history_kind::recording_stopped, at_us, true, recording.token}};
    if (recording.video_track())
        state.push_back({on ? history_kind::data_present : history_kind::data_absent, at_us, true, recording.token});
    return state;
}

event_message history_message(const history_event &event)
{
    event_message message;
    const bool of_recording = is_recording_kind(event.kind);
    message.topic = of_recording ? topic_recording_state : topic_track_state;
    message.utc_us = event.utc_us;
    // A start state is sent as initialized because nothing changed at that moment; real events are
    // sent as changed.
    message.property = event.start_state ? property_operation::initialized : property_operation::changed;
    message.source = {{"RecordingToken", event.recording}};
    if (!of_recording)
        message.source.push_back({"Track", video_track_token});
    message.data = {{of_recording ? "IsRecording" : "IsDataPresent", is_on(event.kind) ? "true" : "false"}};
    return message;
}

std::string history_track(const history_event &event)
{
    return is_recording_kind(event.kind) ? std::string() : std::string(video_track_token);
}

std::string history_event_line(const history_event &event)
{
    // The enum's character comes first, then the start-state digit, the time, a space and the
    // token: a recording "rec1" started at 5000000 gives "R05000000 rec1".
    return std::string(1, static_cast<char>(event.kind)) + (event.start_state ? '1' : '0') +
           std::to_string(event.utc_us) + ' ' + event.recording;
}

bool history_event_of_line(const std::string &line, history_event *event)
{
    // Only the first space separates, so a token that contains spaces survives the round trip. The
    // length test also makes indexes 0 and 1 readable.
    const size_t space = line.find(' ');
    if (line.size() < 3 || space == std::string::npos || (line[1] != '0' && line[1] != '1'))
        return false;
    const char kind = line[0];
    // Keeps the cast below to the four named kinds; is_on and is_recording_kind would take any
    // other value for a track without data.
    if (kind != 'R' && kind != 'r' && kind != 'T' && kind != 't')
        return false;
    gint64 time = 0;
    // The checks above place the space at index 2 or later, so the range is never reversed. An
    // empty number, as in "R0 x", an overflow, or digits that stop short of the space are all
    // refused.
    const auto parsed = std::from_chars(line.data() + 2, line.data() + space, time);
    if (parsed.ec != std::errc() || parsed.ptr != line.data() + space)
        return false;
    *event = {static_cast<history_kind>(kind), time, line[1] == '1', line.substr(space + 1)};
    return true;
}
