// Parsed files kept between reads, so that a read of a file that has not
// changed costs one stat and opens nothing. Each parsed file is kept with the
// identity of the file it was parsed from; it is handed out only while a stat
// of the path shows that same identity, and is replaced by the next parse
// otherwise. Only what loaded whole is kept: a failure is met afresh by every
// read, with the error an uncached read gives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <time.h>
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
// Safe for many threads at once. Its lock is held only to look up or change
// the table, never while a file is read or parsed; what it hands out is
// shared, so a Parsed must never change once loaded.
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
        const std::uint64_t seen = generation();
        struct stat status;
        if (stat(host_path.c_str(), &status) == 0)
            if (std::shared_ptr<const Parsed> kept = find(host_path, file_identity_from(status)))
                return kept;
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
        const std::lock_guard<std::mutex> guard(mutex_);
        ++generation_;
        for (auto at = order_.begin(); at != order_.end();)
        {
            const bool named = std::find_if(host_paths.begin(), host_paths.end(), [&](const char *path) {
                                   return at->path == path;
                               }) != host_paths.end();
            if (named ||
                (file != nullptr && at->identity.device == file->st_dev && at->identity.inode == file->st_ino))
            {
                index_.erase(at->path);
                at = order_.erase(at);
            }
            else
                ++at;
        }
    }

private:
    struct entry
    {
        std::string path;
        file_identity identity;
        std::shared_ptr<const Parsed> parsed;
    };
    using position = typename std::list<entry>::iterator;

    static timespec coarse_now()
    {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now;
    }

    std::uint64_t generation()
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return generation_;
    }

    std::shared_ptr<const Parsed> find(const std::string &host_path, const file_identity &identity)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        const auto found = index_.find(host_path);
        if (found == index_.end())
            return nullptr;
        const position at = found->second;
        if (at->identity != identity)
        {
            // The file has changed: what was kept of it is of no more use.
            order_.erase(at);
            index_.erase(found);
            return nullptr;
        }
        order_.splice(order_.begin(), order_, at);
        return at->parsed;
    }

    // Keeps parsed for host_path unless something was forgotten since the
    // generation seen before the file was read: that read may have met the
    // file before a write of this process replaced it.
    void store(const std::string &host_path, const file_identity &identity, std::shared_ptr<const Parsed> parsed,
               std::uint64_t seen)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (seen != generation_)
            return;
        const auto found = index_.find(host_path);
        if (found != index_.end())
        {
            found->second->identity = identity;
            found->second->parsed = std::move(parsed);
            order_.splice(order_.begin(), order_, found->second);
            return;
        }
        order_.push_front(entry{host_path, identity, std::move(parsed)});
        index_.emplace(host_path, order_.begin());
        if (order_.size() > capacity_)
        {
            index_.erase(order_.back().path);
            order_.pop_back();
        }
    }

    const std::size_t capacity_;
    timespec (*const now_)();
    std::mutex mutex_;
    std::list<entry> order_; // most recently used first
    std::unordered_map<std::string, position> index_;
    std::uint64_t generation_ = 0; // counts the calls of forget
};
