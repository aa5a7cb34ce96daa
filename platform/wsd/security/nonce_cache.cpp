#include "nonce_cache.h"

namespace {

// About 300 bytes an entry: some 1.2 MB at most for each user, room for more
// than a dozen authenticated requests a second from one user, each with a new
// nonce, over the window.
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

void drop_expired(nonce_cache *cache, gint64 now)
{
    auto end = cache->by_expiry.lower_bound(now);
    for (auto entry = cache->by_expiry.begin(); entry != end; ++entry)
    {
        auto share = cache->shares.find(entry->second.first);
        if (share == cache->shares.end())
            continue;
        // Only the nonce this index entry was made for: one left behind by a
        // failed allocation must not take away a later, still live, entry.
        auto nonce = share->second.find(entry->second.second);
        if (nonce != share->second.end() && nonce->second == entry->first)
            share->second.erase(nonce);
        if (share->second.empty())
            cache->shares.erase(share);
    }
    cache->by_expiry.erase(cache->by_expiry.begin(), end);
}

} // namespace

nonce_result nonce_cache_remember(nonce_cache *cache, const char *user, const guint8 *nonce, gsize length,
                                  gint64 expires_at, gint64 now)
{
    std::string key = nonce_key(nonce, length);
    std::lock_guard<std::mutex> guard(cache->lock);
    drop_expired(cache, now);
    auto share = cache->shares.find(user);
    if (share != cache->shares.end())
    {
        if (share->second.count(key) != 0)
            return NONCE_REPLAYED;
        if (share->second.size() >= cache->per_user_capacity)
            return NONCE_SHARE_FULL;
    }
    else if (cache->per_user_capacity == 0)
        return NONCE_SHARE_FULL;
    // In this order an allocation failure can leave only an index entry
    // without its nonce, or an empty share, which expiry drops harmlessly.
    cache->by_expiry.emplace(expires_at, std::make_pair(std::string(user), key));
    if (share == cache->shares.end())
        share = cache->shares.emplace(user, std::unordered_map<std::string, gint64>()).first;
    share->second.emplace(std::move(key), expires_at);
    return NONCE_FRESH;
}

nonce_cache *nonce_cache_process(void)
{
    static nonce_cache cache(process_per_user_capacity);
    return &cache;
}
