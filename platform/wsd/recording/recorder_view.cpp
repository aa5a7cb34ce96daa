/*
 * Keeps one snapshot of the recorder's published state and hands it to all callers, reading the
 * state file again only when something changed. recorder_view_now compares whether a recorder
 * runs, and the state file's identity, with what the snapshot was made from; view_read builds a
 * new one, indexed by job, recording and receiver. The members of recorder_view then answer from
 * these indexes without touching the disk.
 */
#include "recorder_view.h"

#include <sys/stat.h>

#include <mutex>
#include <optional>

#include "device_root.h"
#include "file_identity.h"

namespace {

// Guards the two variables below, which change together. The views are not guarded: they are const
// once shared, and a caller's shared_ptr keeps its view alive after a newer one takes its place.
std::mutex lock;
std::shared_ptr<const recorder_view> last;
std::optional<file_identity> last_state_file;

// Empty when the file cannot be looked at. Two empty values compare equal, so a file that stays
// absent does not count as a change.
std::optional<file_identity> state_file_identity(void)
{
    g_autofree gchar *path = device_root_resolve(recorder_state_path);
    struct stat status;
    if (stat(path, &status) != 0)
        return std::nullopt;
    return file_identity_from(status);
}

// Higher is more connected; unknown words count as not connected.
int connectedness(const std::string &state)
{
    // For example, Connected gives 2, Connecting 1, and both NotConnected and an empty text 0.
    return state == "Connected" ? 2 : state == "Connecting" ? 1 : 0;
}

std::shared_ptr<const recorder_view> view_read(void)
{
    auto view = std::make_shared<recorder_view>();
    view->running = true;
    std::vector<recorder_job_state> jobs;
    g_autoptr(GError) error = nullptr;
    // The view still says that a recorder runs, so that its users can tell an unreadable state
    // from a stopped recorder.
    if (!recorder_state_read(&jobs, &error))
    {
        g_warning("The recorder's state is not known: %s", error->message);
        view->unreadable = "The recorder's state cannot be read";
        return view;
    }
    for (recorder_job_state &job : jobs)
    {
        if (job.state == "Active")
            view->recorded.insert(job.recording);
        if (connectedness(job.receiver_state) > 0)
        {
            // A new entry starts as an empty text of rank 0, so the first job here fills it. With
            // jobs Connecting, Connected, Connecting on one receiver, the held rank goes 1, 2, 2
            // and the entry ends as Connected.
            std::string &held = view->receivers[job.receiver];
            if (connectedness(job.receiver_state) > connectedness(held))
                held = job.receiver_state;
        }
        // The key is copied before the job is moved into the map. This comes last in the loop
        // because the job's fields are not to be read after the move.
        std::string token = job.job;
        view->jobs.emplace(std::move(token), std::move(job));
    }
    return view;
}

} // namespace

// The pointer leads into this view, so the caller has to hold the view for as long as it uses the
// job.
const recorder_job_state *recorder_view::job(const std::string &token) const
{
    const auto found = jobs.find(token);
    return found != jobs.end() ? &found->second : nullptr;
}

bool recorder_view::records_into(const std::string &recording) const
{
    return recorded.count(recording) != 0;
}

const std::string &recorder_view::receiver_state(const std::string &receiver) const
{
    // Static because the function returns a reference, which must outlive the call when the
    // receiver has no entry.
    static const std::string not_connected = recorder_receiver_not_connected;
    const auto found = receivers.find(receiver);
    return found != receivers.end() ? found->second : not_connected;
}

std::shared_ptr<const recorder_view> recorder_view_now(void)
{
    const bool running = recorder_running();
    // Taken before the file is read. If the file is replaced in between, the older identity is
    // kept with the newer content and the next call reads once more; taken afterwards, the change
    // could be missed for good.
    const std::optional<file_identity> state_file = running ? state_file_identity() : std::nullopt;
    // Held during the read as well, so that callers arriving together wait for one new view
    // instead of each making its own.
    std::lock_guard<std::mutex> guard(lock);
    if (last && last->running == running && (!running || state_file == last_state_file))
        return last;
    last = running ? view_read() : std::make_shared<const recorder_view>();
    last_state_file = state_file;
    return last;
}
