// Slowing down repeated failed authentication, per client address.
//
// An address's first 5 failures cost nothing. Each further failure blocks that
// address for a delay that doubles from 1 s up to 8 s at most: 1, 2, 4, 8, 8,
// ... seconds after the 6th, 7th, 8th, 9th, 10th, ... failure. A success from
// the address forgets its record, and so do 10 minutes without a failure from
// it. Only the failing address is ever slowed: an attacker cannot lock a user
// out from elsewhere. The table holds a bounded number of addresses; when it is
// full the one whose last failure is oldest is forgotten. Addresses are the
// numeric host text (IPv4 or IPv6), matched exactly.
#pragma once

#include <glib.h>

#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

struct login_throttle
{
    explicit login_throttle(size_t capacity) : capacity(capacity) {}

    struct record
    {
        unsigned failures = 0;
        gint64 last_failure = 0;
        gint64 blocked_until = 0;
    };

    std::mutex lock;
    const size_t capacity;
    std::unordered_map<std::string, record> records;
    // (last failure, address) of every record, oldest first, to forget
    // records in order.
    std::set<std::pair<gint64, std::string>> by_last_failure;
};

// The process's one table, shared by every worker.
login_throttle *login_throttle_process(void);

// Seconds (rounded up, at least 1) address must still wait before its
// credentials are checked again; 0 when it may try now. Times are
// microseconds on a clock that does not step back (g_get_monotonic_time() in
// the daemon). Each of these functions is safe from any thread.
unsigned login_throttle_wait(login_throttle *t, const char *address, gint64 now_us);

// Counts a failed authentication from address.
void login_throttle_failed(login_throttle *t, const char *address, gint64 now_us);

// Forgets address's failures.
void login_throttle_succeeded(login_throttle *t, const char *address);
