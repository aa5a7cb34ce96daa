// The replay memory on its own, with the clock given explicitly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nonce_cache.h"

namespace {

constexpr gint64 window = nonce_window_us;

nonce_result remember(nonce_cache &cache, const std::string &nonce, gint64 created, gint64 now,
                      const char *user = "admin")
{
    return nonce_cache_remember(&cache, user, reinterpret_cast<const guint8 *>(nonce.data()), nonce.size(), created,
                                now);
}

size_t live_entries(const nonce_cache &cache, const char *user)
{
    auto share = cache.shares.find(user);
    return share != cache.shares.end() ? share->second.entries.size() : 0;
}

// The three views of the memory agree: every live nonce is indexed once and
// held by exactly the share it names.
void expect_consistent(const nonce_cache &cache)
{
    size_t held = 0;
    for (const auto &share : cache.shares)
    {
        held += share.second.entries.size();
        for (const auto &entry : share.second.entries)
        {
            EXPECT_EQ(cache.by_created.count(entry), 1u);
            auto owner = cache.nonces.find(entry.second);
            ASSERT_NE(owner, cache.nonces.end());
            EXPECT_EQ(owner->second, share.first);
        }
    }
    EXPECT_EQ(held, cache.nonces.size());
    EXPECT_EQ(held, cache.by_created.size());
}

TEST(nonce_cache_test, nonce_is_a_replay_until_it_expires)
{
    nonce_cache cache(16);
    EXPECT_EQ(remember(cache, "n1", 100, 100), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "n2", 100, 100), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "n1", 100, 500), NONCE_REPLAYED);
    // Still remembered at created + window, forgotten just after.
    EXPECT_EQ(remember(cache, "n1", 200, 100 + window), NONCE_REPLAYED);
    EXPECT_EQ(remember(cache, "n1", 200, 101 + window), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "n1", 300, 150 + window), NONCE_REPLAYED);
    expect_consistent(cache);
}

// Nonces are binary: one that is a prefix of another, or differs after a NUL
// byte, is a different nonce.
TEST(nonce_cache_test, nonces_differ_by_every_byte)
{
    nonce_cache cache(16);
    const std::string nonces[] = {"abc", "ab", std::string("ab\0x", 4), std::string("ab\0y", 4)};
    for (const std::string &nonce : nonces)
        EXPECT_EQ(remember(cache, nonce, 0, 0), NONCE_FRESH);
    for (const std::string &nonce : nonces)
        EXPECT_EQ(remember(cache, nonce, 0, 0), NONCE_REPLAYED);
}

// The digest does not cover the user name, so a nonce once used is used up
// for every user: the same token under another name with the same password
// is a replay.
TEST(nonce_cache_test, nonce_is_a_replay_under_any_user)
{
    nonce_cache cache(16);
    EXPECT_EQ(remember(cache, "shared", 0, 0, "admin"), NONCE_FRESH);
    for (const char *user : {"admin", "viewer", "admi", "admin2"})
        EXPECT_EQ(remember(cache, "shared", 0, 10, user), NONCE_REPLAYED) << user;
    // The entry stays in the share of the user who used it first.
    EXPECT_EQ(live_entries(cache, "admin"), 1u);
    EXPECT_EQ(cache.shares.count("viewer"), 0u);
    expect_consistent(cache);
}

// A busy user never finds its share full: the oldest entry goes and the
// floor rises to its Created, so the nonce let go stays refused through its
// Created while newer tokens keep getting in.
TEST(nonce_cache_test, full_share_lets_the_oldest_go_and_raises_the_floor)
{
    nonce_cache cache(3);
    const gint64 now = 1000;
    EXPECT_EQ(remember(cache, "a", 100, now), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "c", 300, now), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "b", 200, now), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "d", 400, now), NONCE_FRESH);
    EXPECT_EQ(live_entries(cache, "admin"), 3u);
    EXPECT_EQ(cache.shares.at("admin").floor, 100);

    struct probe
    {
        const char *nonce;
        gint64 created;
        nonce_result expected;
    };
    const probe probes[] = {
        {"a", 100, NONCE_BELOW_FLOOR}, // let go, but not newer than the floor
        {"x", 100, NONCE_BELOW_FLOOR}, // a new nonce at the floor
        {"x", 50, NONCE_BELOW_FLOOR},  // and below it
        {"b", 200, NONCE_REPLAYED},    // still remembered
        {"x", 101, NONCE_FRESH},       // newer than the floor, older than every entry: let go at once...
        {"x", 101, NONCE_BELOW_FLOOR}, // ...and refused by the floor it raised
        {"y", 101, NONCE_BELOW_FLOOR}, // as is any other token at that floor
        {"e", 500, NONCE_FRESH},       // lets b go
        {"b", 200, NONCE_BELOW_FLOOR}, // now refused by the floor
        {"c", 300, NONCE_REPLAYED},    // still remembered
    };
    for (const probe &row : probes)
        EXPECT_EQ(remember(cache, row.nonce, row.created, now), row.expected) << row.nonce << " at " << row.created;
    EXPECT_EQ(cache.shares.at("admin").floor, 200);
    EXPECT_EQ(live_entries(cache, "admin"), 3u);
    expect_consistent(cache);
}

// One user overflowing its share neither takes another's room nor raises
// another's floor; names are compared whole.
TEST(nonce_cache_test, shares_and_floors_are_per_user)
{
    nonce_cache cache(2);
    const gint64 now = 1000;
    EXPECT_EQ(remember(cache, "v1", 100, now, "viewer"), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "a1", 100, now, "admin"), NONCE_FRESH);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(remember(cache, "flood" + std::to_string(i), 200 + i, now, "admin"), NONCE_FRESH);
    EXPECT_EQ(cache.shares.at("admin").floor, 207);

    for (const char *user : {"viewer", "operator", "admi", "admin2"})
        EXPECT_EQ(remember(cache, std::string("own-") + user, 150, now, user), NONCE_FRESH) << user;
    EXPECT_EQ(remember(cache, "v2", 160, now, "viewer"), NONCE_FRESH);
    EXPECT_EQ(cache.shares.at("viewer").floor, 100);
    EXPECT_EQ(remember(cache, "v1", 100, now, "viewer"), NONCE_BELOW_FLOOR);
    EXPECT_EQ(remember(cache, "flood9", 209, now, "viewer"), NONCE_REPLAYED);

    EXPECT_EQ(live_entries(cache, "admin"), 2u);
    EXPECT_EQ(live_entries(cache, "viewer"), 2u);
    EXPECT_EQ(live_entries(cache, "operator"), 1u);
    EXPECT_EQ(cache.shares.at("operator").floor, G_MININT64);
    expect_consistent(cache);
}

// Thousands of tokens in a row from one user, more than its share holds,
// all get in, and each is refused when sent again.
TEST(nonce_cache_test, busy_user_keeps_getting_in)
{
    nonce_cache cache(4096);
    const int count = 6000;
    const gint64 t0 = (gint64)1893456000 * G_USEC_PER_SEC;
    int fresh = 0;
    for (int i = 0; i < count; i++)
        fresh += remember(cache, "n" + std::to_string(i), t0 + i * 1000, t0 + i * 1000) == NONCE_FRESH;
    EXPECT_EQ(fresh, count);
    EXPECT_EQ(live_entries(cache, "admin"), 4096u);

    const gint64 later = t0 + count * 1000;
    EXPECT_EQ(remember(cache, "n0", t0, later), NONCE_BELOW_FLOOR);
    EXPECT_EQ(remember(cache, "n3000", t0 + 3000 * 1000, later), NONCE_REPLAYED);
    EXPECT_EQ(remember(cache, "n5999", t0 + 5999 * 1000, later), NONCE_REPLAYED);
    expect_consistent(cache);
}

// Expired entries go, the others stay, and a share goes away with its last
// live nonce and its floor.
TEST(nonce_cache_test, expiry_drops_only_what_expired)
{
    nonce_cache cache(2);
    EXPECT_EQ(remember(cache, "v1", 0, 0, "viewer"), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "a1", 0, 0, "admin"), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "a2", 400, 400, "admin"), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "a3", 500, 500, "admin"), NONCE_FRESH); // lets a1 go: floor 0

    EXPECT_EQ(remember(cache, "o1", 450 + window, 450 + window, "operator"), NONCE_FRESH);
    EXPECT_EQ(cache.shares.count("viewer"), 0u);
    EXPECT_EQ(live_entries(cache, "admin"), 1u);
    EXPECT_EQ(remember(cache, "a3", 500, 450 + window, "admin"), NONCE_REPLAYED);
    EXPECT_EQ(remember(cache, "a2", 400, 450 + window, "admin"), NONCE_FRESH);
    expect_consistent(cache);

    // Long after, nothing is left but what came last.
    const gint64 much_later = 10 * window;
    EXPECT_EQ(remember(cache, "last", much_later, much_later, "viewer"), NONCE_FRESH);
    EXPECT_EQ(cache.shares.size(), 1u);
    EXPECT_EQ(cache.nonces.size(), 1u);
    expect_consistent(cache);
}

// A floor older than the window is forgotten: a token created before it is
// stale by its Created anyway.
TEST(nonce_cache_test, floor_is_forgotten_after_the_window)
{
    nonce_cache cache(1);
    EXPECT_EQ(remember(cache, "a", 100, 100), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "b", 200 + window, 200 + window), NONCE_FRESH); // a expired, not let go
    EXPECT_EQ(remember(cache, "c", 300 + window, 300 + window), NONCE_FRESH); // lets b go: floor
    EXPECT_EQ(remember(cache, "d", 200 + window, 300 + window), NONCE_BELOW_FLOOR);
    EXPECT_EQ(remember(cache, "d", 200 + window, 200 + 2 * window), NONCE_BELOW_FLOOR);
    EXPECT_EQ(remember(cache, "d", 200 + window, 201 + 2 * window), NONCE_FRESH);
    EXPECT_EQ(cache.shares.at("admin").floor, 200 + window); // raised again by d, the oldest
}

// A share of nothing still refuses every replay: the floor alone remembers.
TEST(nonce_cache_test, zero_share_remembers_by_floor_alone)
{
    nonce_cache cache(0);
    EXPECT_EQ(remember(cache, "n", 100, 100), NONCE_FRESH);
    EXPECT_EQ(remember(cache, "n", 100, 100), NONCE_BELOW_FLOOR);
    EXPECT_EQ(remember(cache, "m", 100, 100), NONCE_BELOW_FLOOR);
    EXPECT_EQ(remember(cache, "m", 101, 100), NONCE_FRESH);
    EXPECT_EQ(live_entries(cache, "admin"), 0u);
    EXPECT_TRUE(cache.nonces.empty());
    expect_consistent(cache);
}

} // namespace
