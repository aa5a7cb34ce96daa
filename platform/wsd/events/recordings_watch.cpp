#include "recordings_watch.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "device_events.h"
#include "event_topics.h"
#include "recording/recording_records.h"
#include "recording_catalog.h"
#include "wsd_host.h"

namespace {

// What a reading keeps of a recording to tell a change by.
struct watched_recording
{
    std::string configuration; // source, description, start, media
    bool has_track;
};

std::mutex lock;
std::condition_variable wake;
std::thread watching;
bool running = false;

bool read_recordings(std::map<std::string, watched_recording> *read)
{
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *config_path = nullptr;
    std::vector<catalogued_recording> recordings;
    if (!wsd_util_get_onvif_recordings_config_file_path(&config_path, &error) ||
        !recording_catalog_list(config_path, &recordings, &error))
        return false;
    for (const catalogued_recording &each : recordings)
    {
        std::string configuration = each.source + '\n' + each.description + '\n' +
                                    std::to_string(each.start_us.value_or(-1)) + '\n' +
                                    std::to_string(each.media->duration_us);
        (*read)[each.token] = {configuration, each.video_track() != nullptr};
    }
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

void raise_differences(const std::map<std::string, watched_recording> &before,
                       const std::map<std::string, watched_recording> &now)
{
    for (const auto &[token, was] : before)
    {
        auto still = now.find(token);
        if (still == now.end())
        {
            if (was.has_track)
                raise(topic_delete_track, track_source(token));
            raise(topic_delete_recording, recording_source(token));
            device_events_property_delete(topic_recording_state, recording_source(token));
            continue;
        }
        if (still->second.configuration != was.configuration)
            raise(topic_recording_configuration, recording_source(token));
        if (still->second.has_track != was.has_track)
            raise(still->second.has_track ? topic_create_track : topic_delete_track, track_source(token));
    }
    for (const auto &[token, is] : now)
        if (before.find(token) == before.end())
        {
            raise(topic_create_recording, recording_source(token));
            if (is.has_track)
                raise(topic_create_track, track_source(token));
        }
}

void set_states(const std::map<std::string, watched_recording> &now)
{
    // Stored recordings: none is being recorded into.
    for (const auto &[token, is] : now)
        device_events_property_set(topic_recording_state, recording_source(token), {{"IsRecording", "false"}});
}

std::map<std::string, watched_recording> last;
bool read_once = false;

void look(void)
{
    std::map<std::string, watched_recording> now;
    if (!read_recordings(&now))
        return;
    if (read_once)
        raise_differences(last, now);
    set_states(now);
    last = std::move(now);
    read_once = true;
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
}

} // namespace

void recordings_watch_start(void)
{
    // Before serving: the first subscriber finds the properties set.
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
