#include "nonce_cache.h"

namespace {

// About 250 bytes an entry: some 8 MB at most, room for more than a hundred
// authenticated requests a second, each with a new nonce, over the window.
constexpr size_t process_capacity = 32768;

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
        cache->expiry_of.erase(entry->second);
    cache->by_expiry.erase(cache->by_expiry.begin(), end);
}

} // namespace

nonce_result nonce_cache_remember(nonce_cache *cache, const guint8 *nonce, gsize length, gint64 expires_at,
                                  gint64 now)
{
    std::string key = nonce_key(nonce, length);
    std::lock_guard<std::mutex> guard(cache->lock);
    drop_expired(cache, now);
    if (cache->expiry_of.count(key) != 0)
        return NONCE_REPLAYED;
    if (cache->expiry_of.size() >= cache->capacity)
        return NONCE_CACHE_FULL;
    // In this order an allocation failure can leave only an index entry
    // without its nonce, which expiry drops harmlessly.
    cache->by_expiry.emplace(expires_at, key);
    cache->expiry_of.emplace(std::move(key), expires_at);
    return NONCE_FRESH;
}

nonce_cache *nonce_cache_process(void)
{
    static nonce_cache cache(process_capacity);
    return &cache;
}
