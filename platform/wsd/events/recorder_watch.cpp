/*
 * Compares two views of the recorder's receivers and raises an event with the new state for each
 * that differs, first those in the new view, then those gone from it.
 */
#include "recorder_watch.h"

#include "device_events.h"
#include "event_topics.h"
#include "recording/recording_job_events.h"

namespace {

void raise_receiver_state(const std::string &token, const std::string &state)
{
    event_message message;
    message.topic = topic_receiver_change_state;
    message.source = {{"ReceiverToken", token}};
    message.data = {{"NewState", state}};
    device_events_notify(std::move(message));
}

} // namespace

void recorder_watch_follow(const recorder_view *before, const recorder_view &now)
{
    recording_job_states_follow();
    static const recorder_view none;
    const recorder_view &was = before != nullptr ? *before : none;
    // Only connected and connecting receivers are held: one left out is
    // NotConnected.
    for (const auto &[token, state] : now.receivers)
        if (was.receiver_state(token) != state)
            raise_receiver_state(token, state);
    // The first loop cannot see a receiver that left the view; at the first look was is empty and
    // this loop raises nothing.
    for (const auto &[token, state] : was.receivers)
        if (now.receivers.count(token) == 0)
            raise_receiver_state(token, recorder_receiver_not_connected);
}
