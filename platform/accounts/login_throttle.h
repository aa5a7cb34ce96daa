// Slowing down password guessing: per client address, and per account
// whatever the address.
//
// Only wrong credentials count (an unknown user, a wrong password or digest);
// what is refused for any other reason (a replayed token, a Created out of
// the window, a malformed header) never slows anyone down.
//
// Per address: an address's first 5 failures cost nothing. Each further
// failure blocks that address for a delay that doubles from 1 s up to 8 s at
// most: 1, 2, 4, 8, 8, ... seconds after the 6th, 7th, 8th, 9th, 10th, ...
// failure. A success from the address forgets its record, and so do 10
// minutes without a failure from it. IPv4 addresses count one by one, IPv6
// addresses by their /64 (one host has a whole /64 to pick from). The table
// holds a bounded number of addresses; when it is full, the record forgotten
// is the one with the oldest last failure among those with at most 5 failures,
// else the one whose block ended first, and a record still blocking is never
// forgotten: should all be, the new address goes unrecorded (the account
// bound still counts it).
//
// Per account (a loaded user's name): 20 failures at once, then one every 6
// seconds, from all addresses together. Past that, the account's credentials
// are checked for the addresses (by the same /64 rule) that logged in to it
// within the last day, up to 8 of them, and for each network (an IPv4 /24, an
// IPv6 /48) once every 30 seconds, for up to 16 networks at a time; any other
// address is made to wait until the account or its network has room. A
// device's own recorder keeps working while someone guesses its password
// from everywhere else, at 10 guesses a minute (and a further 2 a minute per
// network guessed from), and a viewer on a new address of another network
// gets its credentials checked within 30 seconds.
//
// A name that is no loaded user's counts exactly as an account does, in a
// table of its own (1024 names; when full, the name idle longest is
// forgotten), so that whether a name is refused unchecked tells nothing of
// whether it exists.
#pragma once

#include <glib.h>

#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct login_throttle
{
    explicit login_throttle(size_t capacity, size_t account_capacity = 4096)
        : capacity(capacity), account_capacity(account_capacity)
    {}

    struct address_record
    {
        unsigned failures = 0;
        gint64 last_failure = 0;
        gint64 blocked_until = 0;
    };

    struct known_address
    {
        std::string address; // key as address_key makes it
        gint64 last_success;
    };

    struct network_share
    {
        std::string network; // its first 24 (IPv4) or 48 (IPv6) bits
        gint64 last_check;
    };

    struct account_record
    {
        // The account's failures as a schedule: each adds an interval, time
        // that has passed takes them off again.
        gint64 failures_until = 0;
        std::vector<known_address> known;
        std::vector<network_share> shares;
    };

    const size_t capacity;
    const size_t account_capacity;
    const size_t unknown_name_capacity = 1024;

    std::mutex address_lock;
    std::unordered_map<std::string, address_record> addresses;
    // (last failure, key) of the records of up to 5 failures, which never block.
    std::set<std::pair<gint64, std::string>> unblocking;
    // (blocked until, key) of the records of more failures.
    std::set<std::pair<gint64, std::string>> blocking;

    std::mutex account_lock;
    std::unordered_map<std::string, account_record> accounts;
    std::unordered_map<std::string, account_record> unknown_names;
};

// The process's one table, shared by every worker.
login_throttle *login_throttle_process(void);

// The key an address (numeric host text) counts under: IPv4 (also mapped into
// IPv6) whole, IPv6 by its first 64 bits, any other text as it is.
std::string login_throttle_address_key(const char *address);

// Seconds (rounded up, at least 1) address must still wait before credentials
// for account are checked; 0 when it may try now, which past the account's
// bound uses its network's share. account is a loaded user's name, NULL when
// the request names none; unknown_name the name it claims when that is no
// loaded user's (NULL: none). Times are microseconds on a clock that does not
// step back (g_get_monotonic_time() in the daemon). Each of these functions
// is safe from any thread.
unsigned login_throttle_wait(login_throttle *t, const char *address, const char *account, gint64 now_us,
                             const char *unknown_name = nullptr);

// Counts wrong credentials from address, for account (NULL: no loaded user;
// unknown_name then the name claimed, if any).
void login_throttle_failed(login_throttle *t, const char *address, const char *account, gint64 now_us,
                           const char *unknown_name = nullptr);

// Forgets address's failures and makes it one that account knows.
void login_throttle_succeeded(login_throttle *t, const char *address, const char *account, gint64 now_us);

// Forgets what the throttle holds of account: a removed user's name, which a
// new user may take, starts afresh.
void login_throttle_forget_account(login_throttle *t, const char *account);
