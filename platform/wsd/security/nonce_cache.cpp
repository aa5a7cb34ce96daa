#include "nonce_cache.h"

#include <algorithm>

namespace {

// About 300 bytes an entry: some 1.2 MB at most for each user, room for more
// than a dozen authenticated requests a second from one user, each with a new
// nonce, over the window before its floor starts rising.
constexpr size_t process_per_user_capacity = 4096;

std::string nonce_key(const guint8 *nonce, gsize length)
{
    g_autoptr(GChecksum) checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, nonce, (gssize)length);
    guint8 digest[32];
    gsize digest_length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &digest_length);
    return std::string(reinterpret_cast<const char *>(digest), digest_length);
}

// Every entry's share has its Created at or above its floor (a token below
// the floor is refused, and the floor rises only to an entry's Created), so a
// share whose last entry expired has an expired floor too.
void drop_expired(nonce_cache *cache, gint64 now)
{
    auto end = cache->by_created.lower_bound(std::make_pair(now - nonce_window_us, std::string()));
    for (auto entry = cache->by_created.begin(); entry != end; ++entry)
    {
        auto owner = cache->nonces.find(entry->second);
        auto share = cache->shares.find(owner->second);
        share->second.entries.erase(*entry);
        if (share->second.entries.empty() && share->second.floor < now - nonce_window_us)
            cache->shares.erase(share);
        cache->nonces.erase(owner);
    }
    cache->by_created.erase(cache->by_created.begin(), end);
}

// Adds key to user's share, creating the share if need be; on an allocation
// failure undoes what it did and throws.
nonce_cache::share &add_entry(nonce_cache *cache, const char *user, const std::string &key, gint64 created)
{
    auto share = cache->shares.find(user);
    const bool new_share = share == cache->shares.end();
    if (new_share)
        share = cache->shares.emplace(user, nonce_cache::share()).first;
    auto owned = share->second.entries.end();
    auto indexed = cache->by_created.end();
    try
    {
        owned = share->second.entries.emplace(created, key).first;
        indexed = cache->by_created.emplace(created, key).first;
        cache->nonces.emplace(key, user);
    }
    catch (...)
    {
        if (indexed != cache->by_created.end())
            cache->by_created.erase(indexed);
        if (owned != share->second.entries.end())
            share->second.entries.erase(owned);
        if (new_share)
            cache->shares.erase(share);
        throw;
    }
    return share->second;
}

void let_oldest_go(nonce_cache *cache, nonce_cache::share &share)
{
    auto oldest = share.entries.begin();
    share.floor = std::max(share.floor, oldest->first);
    cache->nonces.erase(oldest->second);
    cache->by_created.erase(*oldest);
    share.entries.erase(oldest);
}

} // namespace

nonce_result nonce_cache_remember(nonce_cache *cache, const char *user, const guint8 *nonce, gsize length,
                                  gint64 created, gint64 now)
{
    std::string key = nonce_key(nonce, length);
    std::lock_guard<std::mutex> guard(cache->lock);
    drop_expired(cache, now);
    if (cache->nonces.count(key) != 0)
        return NONCE_REPLAYED;
    auto found = cache->shares.find(user);
    if (found != cache->shares.end())
    {
        // A token created at or before an expired floor is stale anyway.
        if (found->second.floor < now - nonce_window_us)
            found->second.floor = G_MININT64;
        if (created <= found->second.floor)
            return NONCE_BELOW_FLOOR;
    }
    nonce_cache::share &share = add_entry(cache, user, key, created);
    while (share.entries.size() > cache->per_user_capacity)
        let_oldest_go(cache, share);
    return NONCE_FRESH;
}

nonce_cache *nonce_cache_process(void)
{
    static nonce_cache cache(process_per_user_capacity);
    return &cache;
}
