/*
 * Learns what media files hold in background threads and answers from memory. media_index_want
 * sets the table of files; look_locked compares a file's present identity with the learnt one and
 * either queues the path for a helper thread or, for a segments list, reads it on the spot.
 * Helpers probe without the lock and store their result under it. Each change of facts advances
 * the generation, which wakes waiters and marks the index for saving by the rounds thread. The
 * shared state sits in one object behind one mutex, and functions ending in _locked need it held.
 */
#include "media_index.h"

#include <glib.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "media_facts_pool.h"
#include "media_index_store.h"
#include "probe_helper.h"
#include "recorded_media.h"

namespace {

constexpr auto round_interval = std::chrono::seconds(1);
// Writing the whole index is kept to every few seconds while files are learnt.
constexpr auto save_interval = std::chrono::seconds(5);

// While a changed file waits for its probe, facts still holds what was learnt before, so askers
// get the older answer rather than none.
struct indexed_media
{
    std::optional<file_identity> learnt_from; // empty: not learnt (or gone)
    std::shared_ptr<const media_facts> facts; // NULL until learnt
    // Set from queueing until the result is stored, so it also covers the probe itself.
    bool queued = false;
    std::string recorded_token; // of a segments list, read rather than probed
};

// One object for files that are gone; look_locked recognises it by pointer, so it must stay a
// single instance and not be replaced by equal facts.
const std::shared_ptr<const media_facts> &no_media(void)
{
    static const std::shared_ptr<const media_facts> none = std::make_shared<const media_facts>(media_facts{0, {}});
    return none;
}

// Follows links, and treats anything but a regular file as not there.
std::optional<file_identity> identity_now(const std::string &host_path)
{
    struct stat status;
    if (stat(host_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return file_identity_from(status);
}

struct media_index
{
    std::mutex lock;
    std::condition_variable work;    // files queued, or stopping
    std::condition_variable learnt;  // the generation moved on, or stopping
    std::unordered_map<std::string, indexed_media> files;
    std::deque<std::string> queue;
    media_facts_pool facts; // what files hold, equal facts once
    std::uint64_t generation = 0;
    bool running = false;
    bool dirty = false;
    media_index_setup setup;
    int interrupt_fd = -1;
    std::vector<std::thread> helpers;
    std::thread rounds;
};

media_index learning;

// With the lock held.
void queue_locked(const std::string &host_path, indexed_media *entry)
{
    // The flag keeps a path from being queued again by each round while its probe is pending.
    if (entry->queued)
        return;
    entry->queued = true;
    learning.queue.push_back(host_path);
    learning.work.notify_one();
}

// With the lock held: the facts of host_path changed.
void changed_locked(void)
{
    learning.generation++;
    learning.dirty = true;
    learning.learnt.notify_all();
}

// With the lock held: compares what is found now with what was learnt.
void look_locked(const std::string &host_path, indexed_media *entry, const std::optional<file_identity> &now)
{
    if (!now)
    {
        // Gone (or no regular file): nothing to play, nothing to keep.
        if (entry->learnt_from || entry->facts != no_media())
        {
            entry->learnt_from.reset();
            entry->facts = no_media();
            changed_locked();
        }
        return;
    }
    if (entry->learnt_from && *entry->learnt_from == *now)
        return;
    if (entry->recorded_token.empty())
    {
        queue_locked(host_path, entry);
        return;
    }
    // A small key-file read through the parameter-file cache: no probe.
    std::vector<recorded_segment> segments;
    g_autoptr(GError) error = nullptr;
    if (!recorded_media_segments(entry->recorded_token, &segments, &error))
    {
        g_warning("%s", error->message);
        segments.clear();
    }
    // The identity is recorded even when the read failed, so the list is read again once it
    // changes and the warning is not repeated each second.
    entry->learnt_from = now;
    entry->facts = learning.facts.share(recorded_media_facts(segments));
    changed_locked();
}

// Runs without the lock until the result is stored, so a slow probe holds up nobody who asks.
void learn(probe_helper *probe, const std::string &host_path)
{
    // Taken before the probe: if the file grows from 100 to 200 bytes meanwhile, the facts are
    // filed under 100, and the next look sees 200 and queues it again.
    const std::optional<file_identity> before = identity_now(host_path);
    media_facts facts = {0, {}};
    if (before)
    {
        const probe_outcome outcome = probe->examine(host_path, learning.setup.per_file, &facts);
        // The entry keeps its earlier identity and facts, which the final save can still write.
        if (outcome == probe_outcome::interrupted)
            return;
        // The empty facts are stored under this identity all the same, so an unreadable file is
        // not probed again until it changes.
        if (outcome == probe_outcome::failed)
            g_warning("media file %s is taken as unreadable", host_path.c_str());
    }
    const std::lock_guard<std::mutex> guard(learning.lock);
    const auto found = learning.files.find(host_path);
    // media_index_want may have dropped the path while it was being probed.
    if (found == learning.files.end())
        return; // no longer in use
    indexed_media &entry = found->second;
    entry.queued = false;
    entry.learnt_from = before;
    entry.facts = before ? learning.facts.share(std::move(facts)) : no_media();
    changed_locked();
}

// The body of a helper thread, which keeps one probe_helper for its whole life. Stopping is tested
// before the queue is used, so paths still waiting at a stop are left unprobed.
void help(void)
{
    probe_helper probe(learning.setup.probe_path, learning.interrupt_fd);
    std::unique_lock<std::mutex> guard(learning.lock);
    for (;;)
    {
        learning.work.wait(guard, [] { return !learning.running || !learning.queue.empty(); });
        if (!learning.running)
            return;
        const std::string host_path = std::move(learning.queue.front());
        learning.queue.pop_front();
        guard.unlock();
        learn(&probe, host_path);
        guard.lock();
    }
}

// Copies the table under the lock and writes it after letting go, so disk time does not block
// askers. Only the rounds thread calls it while running, and media_index_stop after joining that
// thread, so two saves never overlap.
void save(void)
{
    kept_media_table table;
    {
        const std::lock_guard<std::mutex> guard(learning.lock);
        if (!learning.dirty || learning.setup.kept_path.empty())
            return;
        // Segments lists are left out; they are cheap to read again.
        for (const auto &[path, entry] : learning.files)
            if (entry.learnt_from && entry.facts && entry.recorded_token.empty())
                table[path] = {*entry.learnt_from, entry.facts};
        // Cleared before the write, so a change that arrives during it marks the index again for
        // the next save.
        learning.dirty = false;
    }
    g_autoptr(GError) error = nullptr;
    if (!media_index_store_save(learning.setup.kept_path, table, &error))
        g_warning("the media index is not kept: %s", error->message);
}

// Once a second every file in use is looked at; every few seconds what was
// learnt is kept.
void run_rounds(void)
{
    auto saved_at = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> guard(learning.lock);
    while (learning.running)
    {
        // The predicate looks at running alone, so newly learnt facts do not cut the second short
        // but a stop does.
        learning.learnt.wait_for(guard, round_interval, [] { return !learning.running; });
        if (!learning.running)
            break;
        std::vector<std::string> paths;
        paths.reserve(learning.files.size());
        for (const auto &each : learning.files)
            paths.push_back(each.first);
        // Files are examined by path copies with the lock released, as stat can be slow on a busy
        // disk.
        guard.unlock();
        std::vector<std::optional<file_identity>> found;
        found.reserve(paths.size());
        for (const std::string &path : paths)
            found.push_back(identity_now(path));
        guard.lock();
        for (std::size_t i = 0; i < paths.size(); i++)
        {
            // Looked up afresh, since the table may have changed while the lock was free. A queued
            // entry is skipped because its helper will take the identity itself.
            const auto entry = learning.files.find(paths[i]);
            if (entry != learning.files.end() && !entry->second.queued)
                look_locked(paths[i], &entry->second, found[i]);
        }
        // Facts replaced in this round go now; those an asker still holds stay until a later
        // round.
        learning.facts.drop_unused();
        if (std::chrono::steady_clock::now() - saved_at >= save_interval)
        {
            guard.unlock();
            save();
            saved_at = std::chrono::steady_clock::now();
            guard.lock();
        }
    }
}

} // namespace

void media_index_start(const media_index_setup &setup)
{
    kept_media_table kept;
    if (!setup.kept_path.empty())
        kept = media_index_store_load(setup.kept_path);
    const std::lock_guard<std::mutex> guard(learning.lock);
    learning.setup = setup;
    learning.files.clear();
    learning.queue.clear();
    learning.facts = {};
    learning.dirty = false;
    if (learning.setup.probe_path.empty())
        learning.setup.probe_path = MEDIA_PROBE_PATH;
    // Kept entries start as learnt, so a file whose identity is unchanged needs no probe. Those no
    // longer in use stay until the first media_index_want.
    for (auto &[path, entry] : kept)
        learning.files[path] = {entry.identity, learning.facts.share(entry.facts), false, std::string()};
    learning.interrupt_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Must precede the threads: a helper or the rounds thread that found running false would end
    // at once.
    learning.running = true;
    // A setting of 0 still gives one helper, as queued files would otherwise never be learnt.
    for (unsigned i = 0; i < std::max(setup.helpers, 1u); i++)
        learning.helpers.emplace_back(help);
    learning.rounds = std::thread(run_rounds);
}

void media_index_stop(void)
{
    {
        const std::lock_guard<std::mutex> guard(learning.lock);
        if (!learning.running)
            return;
        // Changed under the lock, so a thread between testing its predicate and going to sleep
        // cannot miss the notifications below.
        learning.running = false;
    }
    const std::uint64_t one = 1;
    if (write(learning.interrupt_fd, &one, sizeof one) != sizeof one)
        g_warning("the media probes are not interrupted: %s", g_strerror(errno));
    learning.work.notify_all();
    learning.learnt.notify_all();
    for (std::thread &helper : learning.helpers)
        helper.join();
    learning.rounds.join();
    // After the joins, so results stored by the last helpers are included.
    save();
    const std::lock_guard<std::mutex> guard(learning.lock);
    learning.helpers.clear();
    close(learning.interrupt_fd);
    learning.interrupt_fd = -1;
}

void media_index_want(const std::vector<wanted_media> &files)
{
    const std::lock_guard<std::mutex> guard(learning.lock);
    std::unordered_set<std::string> wanted;
    wanted.reserve(files.size());
    for (const wanted_media &file : files)
    {
        wanted.insert(file.host_path);
        indexed_media &entry = learning.files[file.host_path];
        // The path now stands for another recording, or turned from a media file into a list or
        // back, so an equal identity no longer proves the facts.
        if (entry.recorded_token != file.recorded_token)
        {
            entry.recorded_token = file.recorded_token;
            entry.learnt_from.reset();
        }
        if (!entry.queued)
            look_locked(file.host_path, &entry, file.identity);
    }
    bool forgot = false;
    for (auto at = learning.files.begin(); at != learning.files.end();)
        if (wanted.count(at->first) == 0)
        {
            at = learning.files.erase(at);
            forgot = true;
        }
        else
            ++at;
    // A queued path that went is dropped when a helper takes it.
    if (forgot)
        changed_locked();
}

// Answers stand in the order of host_paths. The pointers share ownership, so they outlive a
// forgotten entry.
std::vector<std::shared_ptr<const media_facts>> media_index_facts(const std::vector<std::string> &host_paths)
{
    std::vector<std::shared_ptr<const media_facts>> facts;
    facts.reserve(host_paths.size());
    const std::lock_guard<std::mutex> guard(learning.lock);
    for (const std::string &path : host_paths)
    {
        const auto found = learning.files.find(path);
        facts.push_back(found == learning.files.end() ? nullptr : found->second.facts);
    }
    return facts;
}

// A changed segments list is read within the call and gives TRUE, as does a file found gone; a
// changed media file is only queued and gives FALSE, like a path not in the table.
bool media_index_check(const std::string &host_path)
{
    const std::optional<file_identity> now = identity_now(host_path);
    const std::lock_guard<std::mutex> guard(learning.lock);
    const auto found = learning.files.find(host_path);
    if (found == learning.files.end())
        return false;
    if (!found->second.queued)
        look_locked(host_path, &found->second, now);
    return !found->second.queued;
}

std::uint64_t media_index_generation(void)
{
    const std::lock_guard<std::mutex> guard(learning.lock);
    return learning.generation;
}

// Read the generation before the facts: if 7 was seen and a change makes it 8 before this call, it
// returns at once instead of sleeping through the news.
bool media_index_wait(std::uint64_t seen, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(learning.lock);
    learning.learnt.wait_until(guard, deadline, [seen] { return !learning.running || learning.generation != seen; });
    return learning.running && learning.generation != seen;
}

bool media_index_learning(void)
{
    const std::lock_guard<std::mutex> guard(learning.lock);
    return learning.running;
}
