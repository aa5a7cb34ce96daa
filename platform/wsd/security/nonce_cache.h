// The replay window of UsernameToken nonces. A nonce is remembered until the
// token that carried it would be refused as stale anyway; a nonce seen again
// before then is a replay.
#pragma once

#include <glib.h>

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

struct nonce_cache
{
    explicit nonce_cache(size_t per_user_capacity) : per_user_capacity(per_user_capacity) {}

    std::mutex lock;
    // Each user name has a share of its own: a user whose share is full has its
    // new nonces refused rather than made room for (forgetting a live nonce
    // early would let its token be replayed), and no other user notices. One
    // cap for everyone would let any account, however low its level, lock out
    // every other by sending valid tokens fast. Memory stays bounded because
    // only tokens whose digest matched a loaded user's password get entries.
    const size_t per_user_capacity;
    // User name to that user's live nonces, each keyed by a fixed-size digest,
    // so a long nonce costs no more memory than a short one. A user with no
    // live nonce has no share at all.
    std::unordered_map<std::string, std::unordered_map<std::string, gint64>> shares;
    // (user name, nonce digest) by expiry, to drop expired entries in order.
    std::multimap<gint64, std::pair<std::string, std::string>> by_expiry;
};

typedef enum
{
    NONCE_FRESH,
    NONCE_REPLAYED,
    NONCE_SHARE_FULL,
} nonce_result;

// Remembers nonce for user until expires_at (microseconds since the epoch,
// like now) and returns NONCE_FRESH, or returns NONCE_REPLAYED when user's
// share still remembers it, or NONCE_SHARE_FULL when user's share has no room
// once the entries that expired before now are dropped. The same nonce from
// two users is two entries: each user's digest binds that user's own password,
// so neither token can stand for the other. Safe from any thread.
nonce_result nonce_cache_remember(nonce_cache *cache, const char *user, const guint8 *nonce, gsize length,
                                  gint64 expires_at, gint64 now);

// The process's one cache, shared by every worker.
nonce_cache *nonce_cache_process(void);
