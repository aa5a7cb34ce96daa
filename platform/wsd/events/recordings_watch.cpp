#include "recordings_watch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "device_events.h"
#include "event_topics.h"
#include "recorder_watch.h"
#include "recording/recording_records.h"
#include "recording_catalog.h"
#include "wsd_host.h"

namespace {

// What a reading keeps of a recording's media to tell a change by; its
// configuration is told by the catalog read.
struct watched_media
{
    gint64 duration_us;
    bool has_track;
    // Its media still being learnt: what it holds is not known, so no
    // difference of its media is told until it is.
    bool learnt;
    // Raised as created while its media was being learnt: its track is
    // raised once it is known.
    bool track_owed;
};

// A reading: the catalog read and, for each of its recordings, what is
// known of its media. An unchanged catalog is the same one, so a look at it
// costs nothing however many recordings it holds.
struct watched_reading
{
    std::shared_ptr<const recording_catalog> catalog;
    std::vector<watched_media> media; // in the catalog's order

    bool holds(const std::string &token) const { return catalog && catalog->find(token) != nullptr; }
    // The indices of the catalog's recordings in token order: the order
    // differences are raised in.
    std::vector<std::size_t> in_token_order(void) const
    {
        std::vector<std::size_t> order(catalog->recordings.size());
        for (std::size_t i = 0; i < order.size(); i++)
            order[i] = i;
        std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return catalog->recordings[a].token < catalog->recordings[b].token;
        });
        return order;
    }
};

std::mutex lock;
std::condition_variable wake;
std::thread watching;
bool running = false;

// FALSE when the catalog cannot be read or is the one read last.
bool read_recordings(const watched_reading &last, watched_reading *read)
{
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *config_path = nullptr;
    if (!wsd_util_get_onvif_recordings_config_file_path(&config_path, &error) ||
        !recording_catalog_get(config_path, false, &read->catalog, &error) || read->catalog == last.catalog)
        return false;
    read->media.reserve(read->catalog->recordings.size());
    for (const catalogued_recording &each : read->catalog->recordings)
        read->media.push_back({each.media->duration_us, each.video_track() != nullptr, each.learnt, false});
    return true;
}

bool configured_otherwise(const catalogued_recording &is, const catalogued_recording &was)
{
    return is.source != was.source || is.description != was.description || is.retention != was.retention ||
           is.start_us.value_or(-1) != was.start_us.value_or(-1);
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
void raise_differences(const watched_reading &before, watched_reading *now)
{
    for (const std::size_t at : before.in_token_order())
    {
        const catalogued_recording &old = before.catalog->recordings[at];
        const std::string &token = old.token;
        const watched_media &was = before.media[at];
        const auto still = now->catalog->by_token.find(token);
        if (still == now->catalog->by_token.end())
        {
            if (was.learnt && was.has_track)
                raise(topic_delete_track, track_source(token));
            raise(topic_delete_recording, recording_source(token));
            device_events_property_delete(topic_recording_state, recording_source(token));
            continue;
        }
        watched_media &is = now->media[still->second];
        const bool configured_anew = configured_otherwise(now->catalog->recordings[still->second], old);
        if (!is.learnt)
        {
            // What was known of its media stands until it is known again.
            is = was;
            if (configured_anew)
                raise(topic_recording_configuration, recording_source(token));
            continue;
        }
        if (!was.learnt)
        {
            // Its media known at last: first knowledge is no change.
            if (configured_anew)
                raise(topic_recording_configuration, recording_source(token));
            if (was.track_owed && is.has_track)
                raise(topic_create_track, track_source(token));
            continue;
        }
        if (configured_anew || is.duration_us != was.duration_us)
            raise(topic_recording_configuration, recording_source(token));
        if (is.has_track != was.has_track)
            raise(is.has_track ? topic_create_track : topic_delete_track, track_source(token));
    }
    for (const std::size_t at : now->in_token_order())
    {
        const std::string &token = now->catalog->recordings[at].token;
        watched_media &is = now->media[at];
        if (!before.holds(token))
        {
            raise(topic_create_recording, recording_source(token));
            if (!is.learnt)
                is.track_owed = true;
            else if (is.has_track)
                raise(topic_create_track, track_source(token));
        }
    }
}

const char *is_recording(const recorder_view &recorder, const std::string &token)
{
    return recorder.records_into(token) ? "true" : "false";
}

void set_states(const watched_reading &now, const recorder_view &recorder)
{
    for (const std::size_t at : now.in_token_order())
    {
        const std::string &token = now.catalog->recordings[at].token;
        device_events_property_set(topic_recording_state, recording_source(token),
                                   {{"IsRecording", is_recording(recorder, token)}});
    }
}

// The recordings a job started or stopped recording into since before.
void set_changed_states(const watched_reading &known, const recorder_view &before,
                        const recorder_view &now)
{
    for (const auto *recorded : {&before.recorded, &now.recorded})
        for (const std::string &token : *recorded)
            if (known.holds(token) && before.records_into(token) != now.records_into(token))
                device_events_property_set(topic_recording_state, recording_source(token),
                                           {{"IsRecording", is_recording(now, token)}});
}

watched_reading last;
bool read_once = false;
std::shared_ptr<const recorder_view> last_recorder;

void look(void)
{
    const std::shared_ptr<const recorder_view> recorder = recorder_view_now();
    watched_reading now;
    if (read_recordings(last, &now))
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
    last = {};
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
