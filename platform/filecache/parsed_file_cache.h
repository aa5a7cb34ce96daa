// Parsed files kept between reads, so that a read of a file that has not
// changed costs one stat and opens nothing. Each parsed file is kept with the
// identity of the file it was parsed from; it is handed out only while a stat
// of the path shows that same identity, and is replaced by the next parse
// otherwise. Only what loaded whole is kept: a failure is met afresh by every
// read, with the error an uncached read gives.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <tuple>
#include <unordered_map>

#include "file_identity.h"

// What a loader gives: the parsed file (NULL when it could not be loaded; the
// loader reports why) and the identity of the file it was parsed from, empty
// when that is not certain (the file changed while it was read).
template <typename Parsed>
struct parsed_file
{
    std::shared_ptr<const Parsed> parsed;
    std::optional<file_identity> identity;
};

// A file is kept only once its times are settled (see file_identity_settled):
// one changed again within the same clock tick would still look the same.
// Safe for many threads at once. A read of a file kept takes the lock shared,
// so that readers never wait for each other; it is held exclusively only to
// change the table, never while a file is read or parsed. What it hands out
// is shared, so a Parsed must never change once loaded.
template <typename Parsed>
class parsed_file_cache
{
public:
    // At most capacity files are kept; the one used least recently goes.
    // now gives the time files are stamped with.
    explicit parsed_file_cache(std::size_t capacity, timespec (*now)() = coarse_now)
        : capacity_(capacity), now_(now)
    {
    }
    parsed_file_cache(const parsed_file_cache &) = delete;
    parsed_file_cache &operator=(const parsed_file_cache &) = delete;

    // The parsed file at host_path: the one kept, when a stat of the path
    // (links followed, as an open does) shows the file it came from; else
    // what load() gives, which is then kept in its place. A failed stat
    // always leads to load(), which meets the failure as it would uncached.
    template <typename Load>
    std::shared_ptr<const Parsed> get(const std::string &host_path, Load &&load)
    {
        struct stat status;
        const bool stated = stat(host_path.c_str(), &status) == 0;
        const file_identity identity = stated ? file_identity_from(status) : file_identity{};
        std::uint64_t seen = 0;
        bool stale = false;
        if (std::shared_ptr<const Parsed> kept = find(host_path, stated ? &identity : nullptr, &seen, &stale))
            return kept;
        if (stale)
            drop_stale(host_path, identity);
        parsed_file<Parsed> loaded = load();
        if (loaded.parsed && loaded.identity && file_identity_settled(*loaded.identity, now_()))
            store(host_path, *loaded.identity, loaded.parsed, seen);
        return loaded.parsed;
    }

    // Forgets what is kept for each of host_paths and, when file is not
    // NULL, for every path that led to that file (its device and inode). For
    // a writer that has just replaced a file: a read that began before is not
    // kept either, whatever it read.
    void forget(std::initializer_list<const char *> host_paths, const struct stat *file)
    {
        const std::unique_lock<std::shared_mutex> guard(mutex_);
        ++generation_;
        for (auto at = files_.begin(); at != files_.end();)
        {
            const bool named = std::find_if(host_paths.begin(), host_paths.end(), [&](const char *path) {
                                   return at->first == path;
                               }) != host_paths.end();
            if (named ||
                (file != nullptr && at->second.identity.device == file->st_dev &&
                 at->second.identity.inode == file->st_ino))
                at = files_.erase(at);
            else
                ++at;
        }
    }

private:
    struct entry
    {
        entry(const file_identity &identity, std::shared_ptr<const Parsed> parsed, std::uint64_t used)
            : identity(identity), parsed(std::move(parsed)), used(used)
        {
        }
        file_identity identity;
        std::shared_ptr<const Parsed> parsed;
        // The use count at its latest use: the lowest goes first.
        std::atomic<std::uint64_t> used;
    };

    static timespec coarse_now()
    {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now;
    }

    // What is kept for host_path when identity (NULL: the stat failed) is
    // the one it came from; *seen the count of forgets so far, and *stale
    // whether what is kept came from another file.
    std::shared_ptr<const Parsed> find(const std::string &host_path, const file_identity *identity,
                                       std::uint64_t *seen, bool *stale)
    {
        const std::shared_lock<std::shared_mutex> guard(mutex_);
        *seen = generation_;
        if (identity == nullptr)
            return nullptr;
        const auto found = files_.find(host_path);
        if (found == files_.end())
            return nullptr;
        if (found->second.identity != *identity)
        {
            *stale = true;
            return nullptr;
        }
        found->second.used.store(uses_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return found->second.parsed;
    }

    // The file has changed: what was kept of it is of no more use.
    void drop_stale(const std::string &host_path, const file_identity &identity)
    {
        const std::unique_lock<std::shared_mutex> guard(mutex_);
        const auto found = files_.find(host_path);
        if (found != files_.end() && found->second.identity != identity)
            files_.erase(found);
    }

    // Keeps parsed for host_path unless something was forgotten since the
    // generation seen before the file was read: that read may have met the
    // file before a write of this process replaced it.
    void store(const std::string &host_path, const file_identity &identity, std::shared_ptr<const Parsed> parsed,
               std::uint64_t seen)
    {
        const std::unique_lock<std::shared_mutex> guard(mutex_);
        if (seen != generation_)
            return;
        const std::uint64_t now_used = uses_.fetch_add(1, std::memory_order_relaxed) + 1;
        const auto found = files_.find(host_path);
        if (found != files_.end())
        {
            found->second.identity = identity;
            found->second.parsed = std::move(parsed);
            found->second.used.store(now_used, std::memory_order_relaxed);
            return;
        }
        files_.emplace(std::piecewise_construct, std::forward_as_tuple(host_path),
                       std::forward_as_tuple(identity, std::move(parsed), now_used));
        if (files_.size() > capacity_)
            files_.erase(std::min_element(files_.begin(), files_.end(), [](const auto &a, const auto &b) {
                return a.second.used.load(std::memory_order_relaxed) < b.second.used.load(std::memory_order_relaxed);
            }));
    }

    const std::size_t capacity_;
    timespec (*const now_)();
    std::shared_mutex mutex_;
    std::unordered_map<std::string, entry> files_;
    std::atomic<std::uint64_t> uses_{0}; // counts the uses of files kept
    std::uint64_t generation_ = 0;       // counts the calls of forget
};
