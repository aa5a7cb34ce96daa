// The replay memory on its own, with the clock given explicitly.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "replay_memory.h"

namespace {

constexpr gint64 second = G_USEC_PER_SEC;
constexpr gint64 window = replay_window_us;
// 2030-01-01T00:00:00Z.
constexpr gint64 t0 = (gint64)1893456000 * second;

// A token as the memory sees it; the Created text stands for created_us.
struct token
{
    std::string nonce;
    gint64 created_us;
    std::string digest = "digest";
};

replay_result remember(replay_memory *memory, const std::string &account, const token &sent, gint64 now)
{
    const std::string created = std::to_string(sent.created_us);
    const replay_token parts = {reinterpret_cast<const guint8 *>(sent.nonce.data()), sent.nonce.size(),
                                created.c_str(), reinterpret_cast<const guint8 *>(sent.digest.data()),
                                sent.digest.size()};
    return replay_memory_remember(memory, account, parts, sent.created_us, now);
}

std::string nonce_of(int i)
{
    return "nonce-" + std::to_string(i);
}

class replay_memory_shards_test : public ::testing::TestWithParam<unsigned>
{};

// A token is refused while its Created is in the window, and the memory
// takes nothing outside it, which the caller refuses anyway.
TEST_P(replay_memory_shards_test, token_is_seen_until_it_leaves_the_window)
{
    replay_memory_ptr memory = replay_memory_new(64, GetParam());
    const token sent = {"n1", t0};
    EXPECT_EQ(remember(memory.get(), "pw", sent, t0), REPLAY_FRESH);
    EXPECT_EQ(remember(memory.get(), "pw", {"n2", t0}, t0), REPLAY_FRESH);
    EXPECT_EQ(remember(memory.get(), "pw", sent, t0 + 1), REPLAY_SEEN);
    EXPECT_EQ(remember(memory.get(), "pw", sent, t0 + window), REPLAY_SEEN);
    EXPECT_EQ(remember(memory.get(), "pw", sent, t0 + window + 1), REPLAY_FORGOTTEN);
    EXPECT_EQ(remember(memory.get(), "pw", {"early", t0 + window + 1}, t0), REPLAY_FORGOTTEN);
    EXPECT_EQ(remember(memory.get(), "pw", {"late", t0 - window - 1}, t0), REPLAY_FORGOTTEN);
}

// The key is the token: sent again under any account it is the same token,
// in whichever shard it fell.
TEST_P(replay_memory_shards_test, token_is_one_under_every_account)
{
    replay_memory_ptr memory = replay_memory_new(1024, GetParam());
    const int count = 200;
    for (int i = 0; i < count; i++)
        ASSERT_EQ(remember(memory.get(), "first", {nonce_of(i), t0}, t0), REPLAY_FRESH) << i;
    for (int i = 0; i < count; i++)
        for (const char *account : {"first", "second", ""})
            EXPECT_EQ(remember(memory.get(), account, {nonce_of(i), t0}, t0 + second), REPLAY_SEEN)
                << i << " under " << account;
    EXPECT_EQ(replay_memory_held(memory.get(), "first"), (size_t)count);
    EXPECT_EQ(replay_memory_held(memory.get(), "second"), 0u);
}

// Another account's token with the same nonce and Created has another
// digest: it is another token, so nobody can use up a nonce someone else is
// going to send. Every byte of every part counts, and the parts do not run
// into each other.
TEST_P(replay_memory_shards_test, tokens_differ_by_every_part)
{
    replay_memory_ptr memory = replay_memory_new(64, GetParam());
    const token tokens[] = {
        {"abc", t0, "d1"},
        {"abc", t0, "d2"},
        {"ab", t0, "cd1"},
        {std::string("ab\0x", 4), t0, "d1"},
        {std::string("ab\0y", 4), t0, "d1"},
        {"abc", t0 + 1, "d1"},
    };
    for (const token &sent : tokens)
        EXPECT_EQ(remember(memory.get(), "pw", sent, t0), REPLAY_FRESH) << sent.nonce << "/" << sent.digest;
    for (const token &sent : tokens)
        EXPECT_EQ(remember(memory.get(), "other", sent, t0), REPLAY_SEEN) << sent.nonce << "/" << sent.digest;
}

INSTANTIATE_TEST_SUITE_P(shards, replay_memory_shards_test, ::testing::Values(1u, 16u));

// A full memory gives up its account's oldest second whole, and from then on
// refuses that second's tokens up to the newest one it held; the seconds
// after it stay remembered.
TEST(replay_memory_test, full_memory_gives_up_the_oldest_second)
{
    replay_memory_ptr memory = replay_memory_new(6, 1);
    const gint64 now = t0;
    for (const token &sent : {token{"a1", now - 10 * second}, token{"a2", now - 10 * second + 200},
                              token{"b1", now - 5 * second}, token{"b2", now - 5 * second}, token{"c1", now},
                              token{"c2", now}})
        ASSERT_EQ(remember(memory.get(), "pw", sent, now), REPLAY_FRESH) << sent.nonce;
    EXPECT_EQ(remember(memory.get(), "pw", {"c3", now}, now), REPLAY_FRESH);
    EXPECT_EQ(replay_memory_held(memory.get(), "pw"), 5u);

    struct probe
    {
        token sent;
        replay_result expected;
    };
    const probe probes[] = {
        {{"a1", now - 10 * second}, REPLAY_FORGOTTEN},       // given up
        {{"a2", now - 10 * second + 200}, REPLAY_FORGOTTEN}, // given up, the newest of its second
        {{"x", now - 10 * second + 100}, REPLAY_FORGOTTEN},  // a new token before it
        {{"y", now - 10 * second + 201}, REPLAY_FRESH},      // after it: never seen, so never forgotten
        {{"b1", now - 5 * second}, REPLAY_SEEN},
        {{"c3", now}, REPLAY_SEEN},
    };
    for (const probe &row : probes)
        EXPECT_EQ(remember(memory.get(), "pw", row.sent, now), row.expected) << row.sent.nonce;
}

// The account holding the most gives up first, however old the other's
// tokens are; the other keeps everything and may still send tokens older
// than anything the first gave up.
TEST(replay_memory_test, the_account_holding_the_most_gives_up_first)
{
    replay_memory_ptr memory = replay_memory_new(8, 1);
    const gint64 now = t0;
    for (int i = 0; i < 2; i++)
        ASSERT_EQ(remember(memory.get(), "light", {"light" + std::to_string(i), now - 200 * second}, now),
                  REPLAY_FRESH);
    int heavy_refused = 0;
    for (int i = 0; i < 40; i++)
        heavy_refused += remember(memory.get(), "heavy", {nonce_of(i), now - 100 * second + i * second}, now) !=
                         REPLAY_FRESH;
    EXPECT_EQ(heavy_refused, 0);
    EXPECT_EQ(replay_memory_held(memory.get(), "light"), 2u);
    EXPECT_EQ(replay_memory_held(memory.get(), "heavy"), 6u);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(remember(memory.get(), "light", {"light" + std::to_string(i), now - 200 * second}, now), REPLAY_SEEN);
    EXPECT_EQ(remember(memory.get(), "light", {"light-new", now - 150 * second}, now), REPLAY_FRESH);
    for (int i : {0, 20, 34})
        EXPECT_EQ(remember(memory.get(), "heavy", {nonce_of(i), now - 100 * second + i * second}, now),
                  REPLAY_FORGOTTEN)
            << i;
    for (int i : {35, 39})
        EXPECT_EQ(remember(memory.get(), "heavy", {nonce_of(i), now - 100 * second + i * second}, now), REPLAY_SEEN)
            << i;
}

// Clients that send Created to the second, all in one account, faster than
// the memory holds over the window: while it holds more than a second of
// their traffic, none of them is refused, and every token sent again is.
TEST(replay_memory_test, one_second_created_burst_is_never_refused)
{
    const size_t capacity = 4096;
    replay_memory_ptr memory = replay_memory_new(capacity, 8);
    const int per_second = 1500;
    const int seconds = 6;
    int refused = 0;
    for (int s = 0; s < seconds; s++)
        for (int i = 0; i < per_second; i++)
        {
            const gint64 now = t0 + s * second + i * (second / per_second);
            refused += remember(memory.get(), "pw", {nonce_of(s * per_second + i), t0 + s * second}, now) !=
                       REPLAY_FRESH;
            ASSERT_LE(replay_memory_held(memory.get(), "pw"), replay_memory_capacity(memory.get()));
        }
    EXPECT_EQ(refused, 0);
    const gint64 later = t0 + seconds * second;
    const int last = seconds * per_second - 1;
    EXPECT_EQ(remember(memory.get(), "pw", {nonce_of(0), t0}, later), REPLAY_FORGOTTEN);
    EXPECT_NE(remember(memory.get(), "pw", {nonce_of(last / 2), t0 + (last / 2 / per_second) * second}, later),
              REPLAY_FRESH);
    EXPECT_EQ(remember(memory.get(), "pw", {nonce_of(last), t0 + (seconds - 1) * second}, later), REPLAY_SEEN);
}

// Only when the memory holds less than a second of an account's traffic does
// the account lose the rest of the current second; the next is its own again.
TEST(replay_memory_test, the_current_second_goes_only_when_it_is_all_there_is)
{
    replay_memory_ptr memory = replay_memory_new(4, 1);
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(remember(memory.get(), "pw", {nonce_of(i), t0}, t0), REPLAY_FRESH);
    EXPECT_EQ(remember(memory.get(), "pw", {nonce_of(4), t0}, t0), REPLAY_FORGOTTEN);
    EXPECT_EQ(remember(memory.get(), "pw", {nonce_of(0), t0}, t0), REPLAY_FORGOTTEN);
    EXPECT_EQ(remember(memory.get(), "pw", {nonce_of(5), t0 + second}, t0 + second), REPLAY_FRESH);
}

// Client A's clock runs 240 s ahead, within the window, and sends far more
// than the memory holds; client B of the same account, with the right time,
// sends a token now and then. A gives up its own seconds, never B's present.
TEST(replay_memory_test, a_fast_clock_never_costs_another_client_of_the_account)
{
    replay_memory_ptr memory = replay_memory_new(512, 4);
    const gint64 skew = 240 * second;
    int b_refused = 0;
    int a_refused = 0;
    std::vector<token> a_sent;
    for (int tick = 0; tick < 600; tick++)
    {
        const gint64 now = t0 + tick * (second / 10);
        for (int i = 0; i < 20; i++)
        {
            a_sent.push_back({"a" + std::to_string(a_sent.size()), now + skew - (now + skew) % second});
            a_refused += remember(memory.get(), "pw", a_sent.back(), now) != REPLAY_FRESH;
        }
        if (tick % 5 == 0)
            b_refused += remember(memory.get(), "pw", {"b" + std::to_string(tick), now - now % second}, now) !=
                         REPLAY_FRESH;
    }
    EXPECT_EQ(b_refused, 0);
    EXPECT_EQ(a_refused, 0);
    const gint64 later = t0 + 60 * second;
    for (size_t i : {(size_t)0, a_sent.size() / 2, a_sent.size() - 1})
        EXPECT_NE(remember(memory.get(), "pw", a_sent[i], later), REPLAY_FRESH) << i;
}

// Workers racing on one clock, 400 tokens a second between them: distinct
// tokens all get in while the memory forgets under them, and each shared
// token is taken by exactly one. A token proves one password, so every
// worker sends the shared ones under the account whose password made them.
TEST(replay_memory_test, concurrent_workers_take_each_token_once)
{
    replay_memory_ptr memory = replay_memory_new(4096, 8);
    const int workers = 8;
    const int per_worker = 1000;
    const int shared = 40;
    std::atomic<int> sent{0};
    std::atomic<int> own_refused{0};
    std::atomic<int> shared_taken{0};
    auto clock = [&] { return t0 + (sent.load() / 400) * second; };
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; w++)
        threads.emplace_back([&, w] {
            const std::string account = w % 2 == 0 ? "even" : "odd";
            for (int i = 0; i < per_worker; i++)
            {
                const gint64 now = clock();
                // A worker held up while the others fill many seconds sends a
                // token of a second the memory has rightly forgotten: only a
                // refusal while its second is still the current one is wrong.
                if (remember(memory.get(), account, {std::to_string(w) + "/" + nonce_of(i), now}, now) != REPLAY_FRESH &&
                    clock() == now)
                    own_refused++;
                sent++;
                if (i < shared && remember(memory.get(), "even", {"shared" + nonce_of(i), t0}, clock()) == REPLAY_FRESH)
                    shared_taken++;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(own_refused.load(), 0);
    EXPECT_EQ(shared_taken.load(), shared);
    EXPECT_LE(replay_memory_held(memory.get(), "even") + replay_memory_held(memory.get(), "odd"),
              replay_memory_capacity(memory.get()));
}

// The byte bound sets the capacity: what is left after the fixed part, at
// no more than 64 bytes a token.
TEST(replay_memory_test, capacity_follows_the_byte_bound)
{
    const size_t small = replay_memory_capacity_for(replay_memory_minimum_bytes);
    const size_t large = replay_memory_capacity_for(replay_memory_default_bytes);
    EXPECT_GT(small, 10000u);
    EXPECT_GT(large, small);
    EXPECT_LE((replay_memory_default_bytes - replay_memory_minimum_bytes) / (large - small), 64u);
    EXPECT_LT(large * 32, replay_memory_default_bytes);
}

} // namespace
