// The replay window of UsernameToken nonces. A nonce is remembered until the
// token that carried it would be refused as stale anyway; a nonce seen again
// before then is a replay.
#pragma once

#include <glib.h>

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

struct nonce_cache
{
    explicit nonce_cache(size_t capacity) : capacity(capacity) {}

    std::mutex lock;
    // Entries beyond this are refused rather than made room for: forgetting a
    // live nonce early would let its token be replayed.
    const size_t capacity;
    // Keyed by a fixed-size digest of the nonce, so a long nonce costs no more
    // memory than a short one.
    std::unordered_map<std::string, gint64> expiry_of;
    std::multimap<gint64, std::string> by_expiry;
};

typedef enum
{
    NONCE_FRESH,
    NONCE_REPLAYED,
    NONCE_CACHE_FULL,
} nonce_result;

// Remembers nonce until expires_at (microseconds since the epoch, like now)
// and returns NONCE_FRESH, or returns NONCE_REPLAYED when it is still
// remembered, or NONCE_CACHE_FULL when the cache has no room once the entries
// that expired before now are dropped. Safe from any thread.
nonce_result nonce_cache_remember(nonce_cache *cache, const guint8 *nonce, gsize length, gint64 expires_at,
                                  gint64 now);

// The process's one cache, shared by every worker.
nonce_cache *nonce_cache_process(void);
