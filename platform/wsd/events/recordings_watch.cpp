#include "recordings_watch.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "device_events.h"
#include "event_topics.h"
#include "recorder_watch.h"
#include "recording/recording_records.h"
#include "recording_catalog.h"
#include "wsd_host.h"

namespace {

// What a reading keeps of a recording to tell a change by.
struct watched_recording
{
    std::string configuration; // source, description, retention, start
    gint64 duration_us;
    bool has_track;
    // Its media still being learnt: what it holds is not known, so no
    // difference of its media is told until it is.
    bool learnt;
    // Raised as created while its media was being learnt: its track is
    // raised once it is known.
    bool track_owed;
};

std::mutex lock;
std::condition_variable wake;
std::thread watching;
bool running = false;

// The catalog of the last reading: an unchanged catalog is the same one, so
// a look at it costs nothing however many recordings it holds.
std::shared_ptr<const recording_catalog> last_catalog;

// FALSE when the catalog cannot be read or is the one read last.
bool read_recordings(std::map<std::string, watched_recording> *read)
{
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *config_path = nullptr;
    std::shared_ptr<const recording_catalog> catalog;
    if (!wsd_util_get_onvif_recordings_config_file_path(&config_path, &error) ||
        !recording_catalog_get(config_path, false, &catalog, &error) || catalog == last_catalog)
        return false;
    for (const catalogued_recording &each : catalog->recordings)
    {
        std::string configuration = each.source + '\n' + each.description + '\n' + each.retention + '\n' +
                                    std::to_string(each.start_us.value_or(-1));
        (*read)[each.token] = {configuration, each.media->duration_us, each.video_track() != nullptr, each.learnt,
                               false};
    }
    last_catalog = std::move(catalog);
    return true;
}

std::vector<event_item> recording_source(const std::string &token)
{
    return {{"RecordingToken", token}};
}

std::vector<event_item> track_source(const std::string &token)
{
    return {{"RecordingToken", token}, {"TrackToken", video_track_token}};
}

void raise(const char *topic, std::vector<event_item> source)
{
    event_message message;
    message.topic = topic;
    message.source = std::move(source);
    device_events_notify(std::move(message));
}

// Raises what differs, and keeps in *now what the next reading is told
// against: a recording still being learnt keeps what was known of it.
void raise_differences(const std::map<std::string, watched_recording> &before,
                       std::map<std::string, watched_recording> *now)
{
    for (const auto &[token, was] : before)
    {
        auto still = now->find(token);
        if (still == now->end())
        {
            if (was.learnt && was.has_track)
                raise(topic_delete_track, track_source(token));
            raise(topic_delete_recording, recording_source(token));
            device_events_property_delete(topic_recording_state, recording_source(token));
            continue;
        }
        watched_recording &is = still->second;
        const bool configured_otherwise = is.configuration != was.configuration;
        if (!is.learnt)
        {
            // What was known of its media stands until it is known again.
            is.duration_us = was.duration_us;
            is.has_track = was.has_track;
            is.learnt = was.learnt;
            is.track_owed = was.track_owed;
            if (configured_otherwise)
                raise(topic_recording_configuration, recording_source(token));
            continue;
        }
        if (!was.learnt)
        {
            // Its media known at last: first knowledge is no change.
            if (configured_otherwise)
                raise(topic_recording_configuration, recording_source(token));
            if (was.track_owed && is.has_track)
                raise(topic_create_track, track_source(token));
            continue;
        }
        if (configured_otherwise || is.duration_us != was.duration_us)
            raise(topic_recording_configuration, recording_source(token));
        if (is.has_track != was.has_track)
            raise(is.has_track ? topic_create_track : topic_delete_track, track_source(token));
    }
    for (auto &[token, is] : *now)
        if (before.find(token) == before.end())
        {
            raise(topic_create_recording, recording_source(token));
            if (!is.learnt)
                is.track_owed = true;
            else if (is.has_track)
                raise(topic_create_track, track_source(token));
        }
}

const char *is_recording(const recorder_view &recorder, const std::string &token)
{
    return recorder.records_into(token) ? "true" : "false";
}

void set_states(const std::map<std::string, watched_recording> &now, const recorder_view &recorder)
{
    for (const auto &[token, is] : now)
        device_events_property_set(topic_recording_state, recording_source(token),
                                   {{"IsRecording", is_recording(recorder, token)}});
}

// The recordings a job started or stopped recording into since before.
void set_changed_states(const std::map<std::string, watched_recording> &known, const recorder_view &before,
                        const recorder_view &now)
{
    for (const auto *recorded : {&before.recorded, &now.recorded})
        for (const std::string &token : *recorded)
            if (known.count(token) != 0 && before.records_into(token) != now.records_into(token))
                device_events_property_set(topic_recording_state, recording_source(token),
                                           {{"IsRecording", is_recording(now, token)}});
}

std::map<std::string, watched_recording> last;
bool read_once = false;
std::shared_ptr<const recorder_view> last_recorder;

void look(void)
{
    const std::shared_ptr<const recorder_view> recorder = recorder_view_now();
    std::map<std::string, watched_recording> now;
    if (read_recordings(&now))
    {
        if (read_once)
            raise_differences(last, &now);
        set_states(now, *recorder);
        last = std::move(now);
        read_once = true;
    }
    else if (last_recorder && recorder != last_recorder)
        set_changed_states(last, *last_recorder, *recorder);
    if (recorder != last_recorder)
    {
        recorder_watch_follow(last_recorder.get(), *recorder);
        last_recorder = recorder;
    }
}

void watch(void)
{
    std::unique_lock<std::mutex> guard(lock);
    while (running)
    {
        wake.wait_for(guard, std::chrono::seconds(1), [] { return !running; });
        if (!running)
            break;
        guard.unlock();
        look();
        guard.lock();
    }
    last_catalog.reset();
    last_recorder.reset();
}

} // namespace

void recordings_watch_start(void)
{
    // Before serving: the first subscriber finds the properties set. The
    // catalog answers at once, whatever is still being learnt.
    look();
    {
        std::lock_guard<std::mutex> guard(lock);
        running = true;
    }
    watching = std::thread(watch);
}

void recordings_watch_stop(void)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        running = false;
    }
    wake.notify_all();
    if (watching.joinable())
        watching.join();
}
