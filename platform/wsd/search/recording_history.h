// A recording's history as events, at the recording's own times: at the
// start of its data IsRecording and its track's IsDataPresent turn true, at
// its end both false. A recording without a known span has no history.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "events/event_message.h"
#include "recording_catalog.h"

// What a history event is, compact enough to be kept by an open search.
enum class history_kind : char
{
    recording_started = 'R',
    recording_stopped = 'r',
    data_present = 'T',
    data_absent = 't',
};

struct history_event
{
    history_kind kind;
    gint64 utc_us;
    bool start_state; // a virtual event: the state where a search starts
    std::string recording;
};

// The recording's events in time order.
std::vector<history_event> recording_history(const catalogued_recording &recording);

// The state at at_us as virtual events (recording first), for a search that
// runs forward from there (what held just before) or backward (just after).
std::vector<history_event> recording_state_at(const catalogued_recording &recording, gint64 at_us, bool forward);

// The event as the event service writes it, and the track it is of ("" for
// the recording's own).
event_message history_message(const history_event &event);
std::string history_track(const history_event &event);

// The event as one line an open search keeps, and back; FALSE for a line no
// event was written as.
std::string history_event_line(const history_event &event);
bool history_event_of_line(const std::string &line, history_event *event);
