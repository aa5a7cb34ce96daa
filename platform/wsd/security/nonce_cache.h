// The replay memory of UsernameToken nonces. A nonce is remembered until the
// token that carried it would be refused as stale anyway; a nonce seen again
// before then is a replay, whichever user name it comes with.
#pragma once

#include <glib.h>

#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

// How far a token's Created may be from the clock, either way, and so how long
// after its Created a nonce is remembered.
constexpr gint64 nonce_window_us = (gint64)300 * G_USEC_PER_SEC;

struct nonce_cache
{
    explicit nonce_cache(size_t per_user_capacity) : per_user_capacity(per_user_capacity)
    {}

    // One user name's part of the memory.
    struct share
    {
        // (Created, nonce key) of the nonces this user used, oldest first.
        std::set<std::pair<gint64, std::string>> entries;
        // The Created of the newest entry let go to make room; this user's
        // tokens created at or before it are refused. G_MININT64: none.
        gint64 floor = G_MININT64;
    };

    std::mutex lock;
    // Memory stays bounded because only tokens whose digest matched a loaded
    // user's password get entries, and each user holds at most this many. A
    // user with a full share is not refused (a busy client, or many tools on
    // one account, would lock itself out): its oldest entry goes and its floor
    // rises to that entry's Created, so the nonce let go is still refused by
    // its Created, at the cost of that user's tokens older than the floor.
    // Shares and floors are per user, so no account takes room from another or
    // raises another's floor.
    const size_t per_user_capacity;
    // Every live nonce, keyed by a fixed-size digest so a long nonce costs no
    // more than a short one, to the user whose share holds it. Global, not per
    // user: the digest does not cover the user name, so a token is as good
    // under any name with the same password.
    std::unordered_map<std::string, std::string> nonces;
    // (Created, nonce key) of every live nonce, to drop expired ones in order.
    std::set<std::pair<gint64, std::string>> by_created;
    // User name to its share; a user with neither a live nonce nor a floor has
    // none.
    std::unordered_map<std::string, share> shares;
};

typedef enum
{
    NONCE_FRESH,
    // The nonce is still remembered, from this or another user.
    NONCE_REPLAYED,
    // Created at or before user's floor: possibly a replay of a nonce let go.
    NONCE_BELOW_FLOOR,
} nonce_result;

// Remembers nonce for user, from a token created at created (microseconds
// since the epoch, like now), and returns NONCE_FRESH, or refuses it with
// NONCE_REPLAYED or NONCE_BELOW_FLOOR. A nonce is forgotten once
// created + nonce_window_us is before now, a floor likewise. Safe from any
// thread. May throw std::bad_alloc, leaving the cache as it was.
nonce_result nonce_cache_remember(nonce_cache *cache, const char *user, const guint8 *nonce, gsize length,
                                  gint64 created, gint64 now);

// The process's one cache, shared by every worker.
nonce_cache *nonce_cache_process(void);
