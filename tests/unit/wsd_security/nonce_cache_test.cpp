// The replay window on its own, with the clock given explicitly.
#include <gtest/gtest.h>

#include <string>

#include "nonce_cache.h"

namespace {

nonce_result remember(nonce_cache &cache, const std::string &nonce, gint64 expires_at, gint64 now)
{
    return nonce_cache_remember(&cache, reinterpret_cast<const guint8 *>(nonce.data()), nonce.size(), expires_at,
                                now);
}

TEST(nonce_cache_test, nonce_is_a_replay_until_it_expires)
{
    nonce_cache cache(16);
    EXPECT_EQ(remember(cache, "n1", 1000, 100), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "n2", 1000, 100), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "n1", 1000, 500), NONCE_REPLAYED);
    // Still valid at its expiry instant, forgotten just after.
    EXPECT_EQ(remember(cache, "n1", 2000, 1000), NONCE_REPLAYED);
    EXPECT_EQ(remember(cache, "n1", 2000, 1001), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "n1", 3000, 1500), NONCE_REPLAYED);
}

// Nonces are binary: one that is a prefix of another, or differs after a NUL
// byte, is a different nonce.
TEST(nonce_cache_test, nonces_differ_by_every_byte)
{
    nonce_cache cache(16);
    const std::string nonces[] = {"abc", "ab", std::string("ab\0x", 4), std::string("ab\0y", 4)};
    for (const std::string &nonce : nonces)
        EXPECT_EQ(remember(cache, nonce, 1000, 0), NONCE_FRESH);
    for (const std::string &nonce : nonces)
        EXPECT_EQ(remember(cache, nonce, 1000, 0), NONCE_REPLAYED);
}

// A full cache refuses rather than forgetting a live nonce, and makes room
// again as entries expire.
TEST(nonce_cache_test, full_cache_refuses_until_entries_expire)
{
    nonce_cache cache(3);
    EXPECT_EQ(remember(cache, "a", 100, 0), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "b", 200, 0), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "c", 300, 0), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "d", 400, 50), NONCE_CACHE_FULL);
    EXPECT_EQ(remember(cache, "a", 400, 50), NONCE_REPLAYED);

    EXPECT_EQ(remember(cache, "d", 400, 101), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "e", 400, 101), NONCE_CACHE_FULL);
    EXPECT_EQ(cache.expiry_of.size(), 3u);

    // Long past every expiry, all room is back and the index holds nothing stale.
    EXPECT_EQ(remember(cache, "e", 2000, 1000), NONCE_FRESH);
    EXPECT_EQ(cache.expiry_of.size(), 1u);
    EXPECT_EQ(cache.by_expiry.size(), 1u);
}

} // namespace
