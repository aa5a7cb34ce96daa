// The open searches of the Recording Search service: what each found, how
// much of it has been handed out, and until when it is kept. Bounded: at
// most a fixed number are open; a new search makes room by ending those
// whose keep-alive time has run out, else the one used least recently, so
// searches that clients never end cannot fill the device. Tokens are random
// (128 bits), so no client can guess another's search.
#pragma once

#include <glib.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

enum class search_lookup
{
    found,
    unknown,     // never opened, ended, or run out of its keep-alive time
    pushed_out,  // ended to make room for a newer search
};

// One hand-out of results: the recording tokens in it, and whether the
// search has nothing more.
struct search_batch
{
    std::vector<std::string> recordings;
    bool completed;
};

class search_sessions
{
  public:
    // now: microseconds of a monotonic clock.
    explicit search_sessions(std::size_t capacity, gint64 (*now)(void) = g_get_monotonic_time);
    search_sessions(const search_sessions &) = delete;
    search_sessions &operator=(const search_sessions &) = delete;

    // Opens a search that found recordings, kept keep_alive_seconds after
    // this and every later use. Returns its token.
    std::string open(std::vector<std::string> recordings, gint64 keep_alive_seconds);

    // The next at most max_results of the search's results (all when 0).
    search_lookup take(const std::string &token, std::size_t max_results, search_batch *batch);

    // Whether everything the search found has been handed out.
    search_lookup completed(const std::string &token, bool *completed);

    // Ends the search.
    search_lookup end(const std::string &token);

    // How many are open now (tests).
    std::size_t open_count(void);

  private:
    struct session
    {
        std::string token;
        std::vector<std::string> recordings;
        std::size_t handed_out;
        gint64 keep_alive;  // microseconds
        gint64 expires;
    };

    void end_expired(gint64 now);
    // The session of token, renewed, with the lock held; else why not.
    search_lookup use(const std::string &token, session **found);
    void remember_pushed_out(std::string token);

    const std::size_t capacity_;
    gint64 (*const now_)(void);
    std::mutex mutex_;
    std::deque<session> sessions_;         // least recently used first
    std::deque<std::string> pushed_out_;  // the latest capacity_ of them
};
