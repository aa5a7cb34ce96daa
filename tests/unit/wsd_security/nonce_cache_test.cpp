// The replay window on its own, with the clock given explicitly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nonce_cache.h"

namespace {

nonce_result remember(nonce_cache &cache, const std::string &nonce, gint64 expires_at, gint64 now,
                      const char *user = "admin")
{
    return nonce_cache_remember(&cache, user, reinterpret_cast<const guint8 *>(nonce.data()), nonce.size(),
                                expires_at, now);
}

size_t live_entries(const nonce_cache &cache, const char *user)
{
    auto share = cache.shares.find(user);
    return share != cache.shares.end() ? share->second.size() : 0;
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

// A full share refuses rather than forgetting a live nonce, and makes room
// again as entries expire.
TEST(nonce_cache_test, full_share_refuses_until_entries_expire)
{
    nonce_cache cache(3);
    EXPECT_EQ(remember(cache, "a", 100, 0), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "b", 200, 0), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "c", 300, 0), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "d", 400, 50), NONCE_SHARE_FULL);
    EXPECT_EQ(remember(cache, "a", 400, 50), NONCE_REPLAYED);

    EXPECT_EQ(remember(cache, "d", 400, 101), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "e", 400, 101), NONCE_SHARE_FULL);
    EXPECT_EQ(live_entries(cache, "admin"), 3u);

    // Long past every expiry, all room is back and the index holds nothing stale.
    EXPECT_EQ(remember(cache, "e", 2000, 1000), NONCE_FRESH);
    EXPECT_EQ(live_entries(cache, "admin"), 1u);
    EXPECT_EQ(cache.by_expiry.size(), 1u);
}

// One user filling its share locks out only itself: every other user keeps a
// full share of its own.
TEST(nonce_cache_test, full_share_leaves_other_users_alone)
{
    nonce_cache cache(2);
    EXPECT_EQ(remember(cache, "v1", 1000, 0, "viewer"), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "v2", 1000, 0, "viewer"), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "v3", 1000, 0, "viewer"), NONCE_SHARE_FULL);

    EXPECT_EQ(remember(cache, "a1", 1000, 10, "admin"), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "a2", 1000, 10, "admin"), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "a3", 1000, 10, "admin"), NONCE_SHARE_FULL);
    EXPECT_EQ(remember(cache, "v3", 1000, 10, "viewer"), NONCE_SHARE_FULL);
    EXPECT_EQ(remember(cache, "o1", 1000, 10, "operator"), NONCE_FRESH);

    EXPECT_EQ(live_entries(cache, "viewer"), 2u);
    EXPECT_EQ(live_entries(cache, "admin"), 2u);
    EXPECT_EQ(live_entries(cache, "operator"), 1u);
}

// A nonce is a replay only from the user who used it. The same nonce from
// another user is that user's own: the digest binds each user's password, so
// one user's token is no use as another's, and keying by user keeps one user
// from using up nonces another user has yet to send.
TEST(nonce_cache_test, same_nonce_from_two_users_is_two_nonces)
{
    nonce_cache cache(16);
    EXPECT_EQ(remember(cache, "shared", 1000, 0, "admin"), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "shared", 1000, 0, "viewer"), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "shared", 1000, 10, "admin"), NONCE_REPLAYED);
    EXPECT_EQ(remember(cache, "shared", 1000, 10, "viewer"), NONCE_REPLAYED);
    // Names are compared whole: a user whose name is a prefix of another's,
    // or the other's with a byte more, is a different user.
    EXPECT_EQ(remember(cache, "shared", 1000, 10, "admi"), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "shared", 1000, 10, "admin2"), NONCE_FRESH);
}

// A user's share goes away with its last live nonce, and dropping a user's
// expired entries keeps every other user's live ones.
TEST(nonce_cache_test, expiry_drops_only_what_expired)
{
    nonce_cache cache(4);
    EXPECT_EQ(remember(cache, "v1", 100, 0, "viewer"), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "a1", 100, 0, "admin"), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "a2", 500, 0, "admin"), NONCE_FRESH);

    EXPECT_EQ(remember(cache, "o1", 900, 200, "operator"), NONCE_FRESH);
    EXPECT_EQ(cache.shares.count("viewer"), 0u);
    EXPECT_EQ(live_entries(cache, "admin"), 1u);
    EXPECT_EQ(cache.by_expiry.size(), 2u);
    EXPECT_EQ(remember(cache, "a2", 900, 200, "admin"), NONCE_REPLAYED);
    EXPECT_EQ(remember(cache, "a1", 900, 200, "admin"), NONCE_FRESH);
}

// An index entry left without its nonce (as a failed allocation can leave one)
// must not, when it expires, forget a later live entry for the same nonce.
TEST(nonce_cache_test, stray_index_entry_keeps_a_later_live_nonce)
{
    nonce_cache cache(4);
    EXPECT_EQ(remember(cache, "n", 1000, 0, "admin"), NONCE_FRESH);
    // The same nonce's digest, indexed again with an earlier expiry as though
    // an earlier attempt had got no further than the index.
    std::string key = cache.shares.at("admin").begin()->first;
    cache.by_expiry.emplace(100, std::make_pair(std::string("admin"), key));

    EXPECT_EQ(remember(cache, "n", 2000, 500, "admin"), NONCE_REPLAYED);
    EXPECT_EQ(cache.by_expiry.size(), 1u);
    EXPECT_EQ(remember(cache, "n", 2000, 1001, "admin"), NONCE_FRESH);
}

// A share of nothing admits no one rather than everyone.
TEST(nonce_cache_test, zero_share_refuses_every_nonce)
{
    nonce_cache cache(0);
    EXPECT_EQ(remember(cache, "n", 1000, 0, "admin"), NONCE_SHARE_FULL);
    EXPECT_TRUE(cache.shares.empty());
    EXPECT_TRUE(cache.by_expiry.empty());
}

} // namespace
