/*
 * Brings the running jobs and the kept media into line with the configuration files once per tick.
 * follow_files() reads the files into locals, then updates media (one kept_segments per recording)
 * and runners (one per job), handing each runner a plain pointer into media. After the runners
 * have ticked, retention and then the disk budget remove closed segments, and write_state() stores
 * the jobs' states if state_dirty is set. Between ticks a runner's callback reaches
 * state_changed(), which queues the same write. Everything shares these members without locks, so
 * it has to stay on the main loop's thread.
 */
#include "recorder.h"

#include <sys/statvfs.h>

#include <set>

#include "device_root.h"
#include "disk_budget.h"
#include "param_file.h"
#include "receivers.h"
#include "recording_jobs.h"
#include "recording_store.h"
#include "retention.h"

namespace {

// A recording group's keys the recorder reads.
struct listed_recording
{
    bool stored_file = false;
    std::optional<std::string> retention;
};

// values follows the order of keys in read_recordings(): File first, then MaximumRetentionTime.
// The group gets an entry even when it has neither key, so the recording still counts as existing.
void take_recording(const gchar *group, const gchar *const *values, gpointer data)
{
    auto *found = static_cast<std::map<std::string, listed_recording> *>(data);
    listed_recording &recording = (*found)[group];
    recording.stored_file = values[0] != nullptr;
    if (values[1] != nullptr)
        recording.retention = values[1];
}

gboolean read_recordings(const char *path, std::map<std::string, listed_recording> *found, GError **error)
{
    static const char *const keys[] = {"File", "MaximumRetentionTime", nullptr};
    g_autoptr(GError) read_error = nullptr;
    if (param_file_read_groups(&read_error, path, keys, take_recording, found))
        return TRUE;
    // A missing file means that there are no recordings, not that reading failed. follow_files()
    // then goes on and drops the media it held, while the segments stay on the disk.
    if (g_error_matches(read_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND))
        return TRUE;
    g_propagate_error(error, g_steal_pointer(&read_error));
    return FALSE;
}

std::optional<file_system_space> space_of(const char *host_path)
{
    struct statvfs status = {};
    if (statvfs(host_path, &status) != 0)
        return std::nullopt;
    file_system_space space;
    // Widened before multiplying, so that the product is computed in 64 bits. Both counts are in
    // units of f_frsize.
    space.size = static_cast<guint64>(status.f_blocks) * status.f_frsize;
    space.available = static_cast<guint64>(status.f_bavail) * status.f_frsize;
    return space;
}

} // namespace

recorder::recorder(recorder_settings given) : settings(std::move(given))
{
}

// The queued idle call holds a plain pointer to this object, so it must not outlive it. Members
// are destroyed in reverse order of declaration, so the runners go before the media they were
// handed.
recorder::~recorder()
{
    if (state_write != 0)
        g_source_remove(state_write);
}

// A state that changes between ticks (a camera connecting, failing) is
// written as soon as the main loop is free.
void recorder::state_changed()
{
    state_dirty = true;
    // One queued call is enough for several changes: it writes the states as they are when it
    // runs.
    if (state_write != 0)
        return;
    state_write = g_idle_add(
        [](gpointer data) {
            auto *self = static_cast<recorder *>(data);
            // Cleared first, because the source ends with this call; the destructor must not
            // remove it again, and a later change must be able to queue a new one.
            self->state_write = 0;
            self->write_state();
            return G_SOURCE_REMOVE;
        },
        this);
}

// The order matters: the runners bring ends and sizes up to date before retention and the budget
// judge them, and expired segments go first so that they no longer count against the budget.
void recorder::tick()
{
    follow_files();
    for (auto &[token, runner] : runners)
        runner->tick();
    remove_expired();
    keep_within_budget();
    write_state();
}

void recorder::follow_files()
{
    std::vector<recording_job> jobs;
    std::vector<receiver> receivers;
    std::map<std::string, listed_recording> recordings;
    g_autoptr(GError) error = nullptr;
    // The chain stops at the first failure, so error is set once at most, and no member has been
    // touched by then.
    if (!recording_jobs_list(settings.jobs_path.c_str(), &jobs, &error) ||
        !receivers_list(settings.receivers_path.c_str(), &receivers, &error) ||
        !read_recordings(settings.recordings_path.c_str(), &recordings, &error))
    {
        // The jobs go on as they were until the files read again.
        unsigned held_back = 0;
        if (files_warning.allow(g_get_monotonic_time(), &held_back))
            g_warning("the jobs go on as they were: %s", error->message);
        return;
    }

    // The recordings the device records into, each read once.
    for (auto it = media.begin(); it != media.end();)
    {
        const auto listed = recordings.find(it->first);
        if (listed != recordings.end() && !listed->second.stored_file)
        {
            ++it;
            continue;
        }
        // Runners recording into this object are stopped before it is destroyed. Only the object
        // goes; the segments and their list stay in the folder.
        for (auto &[token, runner] : runners)
            if (runner->records_into(it->second.get()))
                runner->stop();
        it = media.erase(it);
    }
    for (const auto &[token, listed] : recordings)
    {
        if (listed.stored_file)
            continue;
        auto found = media.find(token);
        if (found == media.end())
        {
            auto made = std::make_unique<kept_segments>(token);
            g_autoptr(GError) load_error = nullptr;
            if (!made->load(&load_error))
            {
                g_warning("recording %s is left alone: %s", token.c_str(), load_error->message);
                // Not added to media, so the next tick tries to load it again.
                continue;
            }
            found = media.emplace(token, std::move(made)).first;
        }
        // Parsed anew on each pass, so a changed retention takes effect on the next tick. Missing
        // text parses as 0, so a failed parse means there was text to print. The fallback of 0
        // keeps everything.
        const std::optional<gint64> retention = retention_parse(listed.retention ? listed.retention->c_str() : nullptr);
        if (!retention)
            g_warning("recording %s: MaximumRetentionTime %s is no duration; its segments are kept", token.c_str(),
                      listed.retention->c_str());
        found->second->retention_us = retention.value_or(0);
    }

    // Each job as the files say, in file order: the first Active job of a
    // recording records into it.
    std::set<std::string> seen;
    std::set<std::string> taken;
    std::vector<std::string> order;
    for (const recording_job &job : jobs)
    {
        seen.insert(job.token);
        order.push_back(job.token);
        const receiver *found_receiver = nullptr;
        // The search runs to the end, so the last receiver with a matching token is used.
        for (const receiver &each : receivers)
            if (each.token == job.receiver)
                found_receiver = &each;
        const auto listed = recordings.find(job.recording);
        const auto kept = media.find(job.recording);
        plan_recording target;
        target.stored_file = listed != recordings.end() && listed->second.stored_file;
        // A recording whose list cannot be read is left alone, as one that is not there.
        target.exists = listed != recordings.end() && (target.stored_file || kept != media.end());
        // Looked up before this job is entered in taken, so a job never blocks itself. With two
        // Active jobs on one recording, the second sees taken as true once the first has a record
        // plan; if the first got another plan, the recording is still open to the second.
        target.taken = job.mode == "Active" && taken.count(job.recording) > 0;
        const job_plan plan = job_plan_of(job, found_receiver, target);
        if (plan.kind == plan_kind::record)
            taken.insert(job.recording);
        auto runner = runners.find(job.token);
        if (runner == runners.end())
            runner = runners
                         .emplace(job.token, std::make_unique<job_runner>(job.token, settings.runner,
                                                                          [this] { state_changed(); }))
                         .first;
        // Called for existing runners too, with the plan just worked out. The pointer is null when
        // the recording has no loaded media.
        runner->second->apply(job, plan, kept != media.end() ? kept->second.get() : nullptr);
    }
    for (auto it = runners.begin(); it != runners.end();)
    {
        if (seen.count(it->first) > 0)
        {
            ++it;
            continue;
        }
        g_message("job %s is gone", it->first.c_str());
        it = runners.erase(it);
        state_dirty = true;
    }
    // A mere change of order counts as well, since the state is written in the order of the jobs
    // file.
    if (order != job_order)
    {
        job_order = std::move(order);
        state_dirty = true;
    }
}

void recorder::remove_expired()
{
    // Wall clock time, unlike the monotonic clock used for limiting warnings, because it is
    // compared with the segments' listed end times.
    const gint64 now = g_get_real_time();
    for (auto &[token, recording] : media)
    {
        if (recording->retention_us <= 0)
            continue;
        for (size_t index = 0; index < recording->segments().size();)
        {
            const recorded_segment &segment = recording->segments()[index];
            if (segment.open || !retention_expired(segment.end_us, recording->retention_us, now))
            {
                index++;
                continue;
            }
            g_message("recording %s: segment %s is past its retention and goes", token.c_str(),
                      segment.file.c_str());
            // After a removal the next segment sits at the same index, so index does not advance.
            // After a failure the same segment is still there, and without the break the loop
            // would never end.
            if (!recording->remove(index))
                break;
        }
    }
}

void recorder::keep_within_budget()
{
    std::vector<budget_segment> segments;
    // Parallel to segments, so an index from disk_budget_excess() leads back to the recording. The
    // file name is kept, not the position, because removals shift positions: once the first of
    // three is gone, the old position 1 holds the third.
    std::vector<std::pair<kept_segments *, std::string>> owners;
    guint64 recorded = 0;
    for (auto &[token, recording] : media)
        for (size_t index = 0; index < recording->segments().size(); index++)
        {
            const recorded_segment &segment = recording->segments()[index];
            segments.push_back({segment.start_us, recording->bytes_of(index), segment.open});
            owners.emplace_back(recording.get(), segment.file);
            recorded += recording->bytes_of(index);
        }
    if (segments.empty())
        return;
    guint64 budget = 0;
    if (settings.max_disk_usage)
        budget = *settings.max_disk_usage;
    else
    {
        g_autofree gchar *folder = device_root_resolve(recordings_device_media_folder);
        const auto space = space_of(folder);
        // Without a figure for the space there is no budget to apply, so nothing is removed on
        // this tick.
        if (!space)
            return;
        budget = disk_budget_default(*space, recorded);
    }
    const std::vector<size_t> excess = disk_budget_excess(segments, budget);
    if (excess.empty())
        return;
    guint64 freed = 0;
    guint removed = 0;
    for (size_t index : excess)
    {
        kept_segments *recording = owners[index].first;
        const auto &listed = recording->segments();
        for (size_t at = 0; at < listed.size(); at++)
            if (listed[at].file == owners[index].second)
            {
                // Read before remove(), which erases the size along with the segment.
                const guint64 bytes = recording->bytes_of(at);
                if (recording->remove(at))
                {
                    freed += bytes;
                    removed++;
                }
                // The name has been found, whether or not it could be removed. A segment that
                // stays is not counted in the notice and is considered again on the next tick.
                break;
            }
    }
    unsigned held_back = 0;
    if (budget_log.allow(g_get_monotonic_time(), &held_back))
        g_message("disk budget of %" G_GUINT64_FORMAT " bytes: the %u oldest segment(s) removed, %" G_GUINT64_FORMAT
                  " bytes freed (%u such notice(s) held back)",
                  budget, removed, freed, held_back);
}

void recorder::write_state()
{
    if (!state_dirty)
        return;
    std::vector<recorder_job_state> states;
    for (const std::string &token : job_order)
    {
        const auto runner = runners.find(token);
        if (runner != runners.end())
            states.push_back(runner->second->state());
    }
    g_autoptr(GError) error = nullptr;
    if (!recorder_state_write(states, &error))
    {
        unsigned held_back = 0;
        if (files_warning.allow(g_get_monotonic_time(), &held_back))
            g_warning("the jobs' state is not written: %s", error->message);
        return;
    }
    // Cleared only after a successful write; after a failure the flag stays set and the next tick
    // tries again.
    state_dirty = false;
}

// The runners stay in the map. The pipelines may still be ending when this returns, which is why
// main() waits for them afterwards.
void recorder::stop()
{
    for (auto &[token, runner] : runners)
        runner->stop();
}
