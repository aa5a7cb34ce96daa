/*
 * Keeps the open searches in a deque ordered by last use, behind one mutex that each public method
 * takes. Expired searches are removed before any lookup, count or insertion. take, completed and
 * end all go through use(), which renews the search and moves it to the back, so even asking for
 * its state prolongs it. Tokens of searches pushed out for space are remembered for a while, so a
 * client can be told why its search is gone.
 */
#include "search_sessions.h"

#include <sys/random.h>

#include <cerrno>

#include <algorithm>

namespace {

constexpr gint64 microseconds_per_second = G_USEC_PER_SEC;
// Far beyond any keep-alive a client means, and clear of overflow.
constexpr gint64 longest_keep_alive_seconds = G_GINT64_CONSTANT(100) * 365 * 24 * 3600;

std::string random_token(void)
{
    guint8 bytes[16];
    size_t got = 0;
    while (got < sizeof bytes)
    {
        // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the
        // loop carries on from what it has.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            // g_error ends the process, so a negative count never reaches the addition below.
            g_error("no random bytes for a search token: %s", g_strerror(errno));
        }
        got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token = "Search-";
    for (guint8 byte : bytes)
    {
        // High half first: byte 0x4f becomes "4f", and 16 bytes give 32 digits after the prefix.
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 0xf]);
    }
    return token;
}

} // namespace

search_sessions::search_sessions(std::size_t capacity, gint64 (*now)(void)) : capacity_(capacity), now_(now)
{
}

std::string search_sessions::open(std::vector<std::string> recordings, gint64 keep_alive_seconds)
{
    // A negative time becomes 0, and such a search has expired by the next call. The upper bound,
    // about 3.2e15 microseconds, leaves ample room for adding the clock.
    const gint64 keep_alive = std::clamp<gint64>(keep_alive_seconds, 0, longest_keep_alive_seconds) *
                              microseconds_per_second;
    std::string token = random_token();
    const std::lock_guard<std::mutex> guard(mutex_);
    const gint64 now = now_();
    end_expired(now);
    // Expired searches are already gone, so a live one is pushed out only when space is still
    // short. The empty test keeps front() valid even with a capacity of 0.
    while (!sessions_.empty() && sessions_.size() >= capacity_)
    {
        remember_pushed_out(std::move(sessions_.front().token));
        sessions_.pop_front();
    }
    sessions_.push_back({token, std::move(recordings), 0, keep_alive, now + keep_alive});
    return token;
}

search_lookup search_sessions::take(const std::string &token, std::size_t max_results, search_batch *batch)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    session *found = nullptr;
    const search_lookup lookup = use(token, &found);
    if (lookup != search_lookup::found)
        return lookup;
    // With 5 found, 2 handed out and max_results 2, left is 3 and count 2, making 4 handed out;
    // the next call gives the last one and reports completion. Further calls give an empty,
    // completed batch.
    const std::size_t left = found->recordings.size() - found->handed_out;
    const std::size_t count = max_results == 0 ? left : std::min(left, max_results);
    const auto first = found->recordings.begin() + static_cast<std::ptrdiff_t>(found->handed_out);
    batch->recordings.assign(first, first + static_cast<std::ptrdiff_t>(count));
    found->handed_out += count;
    batch->completed = found->handed_out == found->recordings.size();
    return lookup;
}

search_lookup search_sessions::completed(const std::string &token, bool *completed)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    session *found = nullptr;
    const search_lookup lookup = use(token, &found);
    if (lookup == search_lookup::found)
        *completed = found->handed_out == found->recordings.size();
    return lookup;
}

search_lookup search_sessions::end(const std::string &token)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    session *found = nullptr;
    const search_lookup lookup = use(token, &found);
    if (lookup == search_lookup::found)
        sessions_.pop_back(); // use() made it the most recently used
    return lookup;
}

std::size_t search_sessions::open_count(void)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    end_expired(now_());
    return sessions_.size();
}

void search_sessions::end_expired(gint64 now)
{
    // The whole deque is scanned because keep-alive times differ, so the front need not expire
    // first. remove_if preserves the order of use.
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                   [now](const session &open) { return open.expires <= now; }),
                    sessions_.end());
}

search_lookup search_sessions::use(const std::string &token, session **found)
{
    const gint64 now = now_();
    end_expired(now);
    const auto at = std::find_if(sessions_.begin(), sessions_.end(),
                                 [&token](const session &open) { return open.token == token; });
    if (at == sessions_.end())
        return std::find(pushed_out_.begin(), pushed_out_.end(), token) != pushed_out_.end()
                   ? search_lookup::pushed_out
                   : search_lookup::unknown;
    // Moved out before the erase, which invalidates the iterator. The pointer handed back holds
    // only until the deque next changes, so callers use it under the same lock.
    session renewed = std::move(*at);
    sessions_.erase(at);
    renewed.expires = now + renewed.keep_alive;
    sessions_.push_back(std::move(renewed));
    *found = &sessions_.back();
    return search_lookup::found;
}

void search_sessions::remember_pushed_out(std::string token)
{
    pushed_out_.push_back(std::move(token));
    // Once a token is dropped here, looking it up gives unknown instead of pushed_out.
    if (pushed_out_.size() > capacity_)
        pushed_out_.pop_front();
}
