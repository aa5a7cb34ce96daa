/*
 * Checks a store of search results that clients collect in parts under a token. A test opens a
 * search with its results and a keep-alive time in seconds, then takes batches, asks whether it is
 * completed, or ends it. Each lookup answers found, unknown or pushed_out, and the tests pin down
 * which one applies after expiry, after an end and when the store is full. The fixture's store has
 * three places and reads a clock that moves only when a test advances it, so expiry is tested
 * without waiting. The last test uses the default clock and several threads.
 */
#include "search_sessions.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

namespace {

// In microseconds, like GLib's monotonic time. It is changed without a lock, so it suits only the
// tests that stay on one thread.
gint64 fake_now = 0;

gint64 fake_clock(void)
{
    return fake_now;
}

class SearchSessions : public ::testing::Test
{
  protected:
    // The store is built before this runs, but no search is open yet. Each test so starts from the
    // same time, whatever the one before it added.
    void SetUp() override { fake_now = 1000 * G_USEC_PER_SEC; }

    static void advance_seconds(double seconds) { fake_now += static_cast<gint64>(seconds * G_USEC_PER_SEC); }

    search_sessions sessions{3, fake_clock};
};

const std::vector<std::string> found = {"R1", "R2", "R3", "R4", "R5"};

// Five results in parts of two come as 2, 2 and 1, and the part holding the last one already says
// completed. Taking again gives an empty part and is still found, because completing a search does
// not end it. A maximum of 0 means no limit, so the second search hands out all five at once.
TEST_F(SearchSessions, ResultsAreHandedOutInPartsUntilCompleted)
{
    const std::string token = sessions.open(found, 10);
    struct step
    {
        std::size_t max_results;
        std::vector<std::string> handed_out;
        bool completed;
    };
    const step steps[] = {
        {2, {"R1", "R2"}, false},
        {2, {"R3", "R4"}, false},
        {2, {"R5"}, true},
        {0, {}, true},
    };
    for (const step &each : steps)
    {
        search_batch batch;
        ASSERT_EQ(sessions.take(token, each.max_results, &batch), search_lookup::found);
        EXPECT_EQ(batch.recordings, each.handed_out);
        EXPECT_EQ(batch.completed, each.completed);
    }
    const std::string all = sessions.open(found, 10);
    search_batch batch;
    ASSERT_EQ(sessions.take(all, 0, &batch), search_lookup::found);
    EXPECT_EQ(batch.recordings, found);
    EXPECT_TRUE(batch.completed);
}

// With no results there is nothing to take, so the search is completed from the start, before any
// call to take.
TEST_F(SearchSessions, ASearchThatFoundNothingIsCompleted)
{
    const std::string token = sessions.open({}, 10);
    bool completed = false;
    ASSERT_EQ(sessions.completed(token, &completed), search_lookup::found);
    EXPECT_TRUE(completed);
}

// A token that was ended, one that was never given out and an empty one all get the same answer,
// and so does ending a search twice.
TEST_F(SearchSessions, EndedAndUnknownSearchesAreGone)
{
    const std::string token = sessions.open(found, 10);
    EXPECT_EQ(sessions.end(token), search_lookup::found);
    search_batch batch;
    bool completed = false;
    for (const std::string &gone : {token, std::string("Search-00"), std::string()})
    {
        EXPECT_EQ(sessions.take(gone, 1, &batch), search_lookup::unknown);
        EXPECT_EQ(sessions.completed(gone, &completed), search_lookup::unknown);
        EXPECT_EQ(sessions.end(gone), search_lookup::unknown);
    }
    EXPECT_EQ(sessions.open_count(), 0u);
}

// Both searches open at 0 s with 10 s to live. The use at 9 s keeps the first until 19 s, so it is
// found at 18 s, while the idle one ran out at 10 s. The use at 18 s keeps it until 28 s, and at
// exactly 28 s it is gone: the limit itself counts as expired. A keep-alive of 0 is over at once.
TEST_F(SearchSessions, EachUseKeepsASearchForItsKeepAliveTime)
{
    const std::string kept = sessions.open(found, 10);
    const std::string idle = sessions.open(found, 10);
    const std::string instant = sessions.open(found, 0);
    bool completed = false;
    EXPECT_EQ(sessions.completed(instant, &completed), search_lookup::unknown);
    advance_seconds(9);
    EXPECT_EQ(sessions.completed(kept, &completed), search_lookup::found);
    advance_seconds(9);
    EXPECT_EQ(sessions.completed(kept, &completed), search_lookup::found);
    EXPECT_EQ(sessions.completed(idle, &completed), search_lookup::unknown);
    advance_seconds(10);
    EXPECT_EQ(sessions.completed(kept, &completed), search_lookup::unknown);
}

// Asking about the oldest search counts as a use and puts b at the end of the line. The fourth
// search then takes b's place, and b answers pushed_out, so a client can tell this from an expired
// or unknown search.
TEST_F(SearchSessions, TheLeastRecentlyUsedMakesRoomAndIsToldApart)
{
    const std::string a = sessions.open(found, 60);
    const std::string b = sessions.open(found, 60);
    const std::string c = sessions.open(found, 60);
    bool completed = false;
    ASSERT_EQ(sessions.completed(a, &completed), search_lookup::found); // b is now the least recently used
    const std::string d = sessions.open(found, 60);
    EXPECT_EQ(sessions.open_count(), 3u);
    EXPECT_EQ(sessions.completed(b, &completed), search_lookup::pushed_out);
    for (const std::string &open : {a, c, d})
        EXPECT_EQ(sessions.completed(open, &completed), search_lookup::found);
}

// After 2 s only b has expired. The new search takes its place although a was used longer ago, so
// a stays open, and b answers unknown because it ran out and was not pushed out.
TEST_F(SearchSessions, ExpiredSearchesMakeRoomFirst)
{
    const std::string a = sessions.open(found, 60);
    const std::string b = sessions.open(found, 1);
    const std::string c = sessions.open(found, 60);
    advance_seconds(2);
    sessions.open(found, 60);
    bool completed = false;
    EXPECT_EQ(sessions.completed(a, &completed), search_lookup::found);
    EXPECT_EQ(sessions.completed(b, &completed), search_lookup::unknown);
    EXPECT_EQ(sessions.completed(c, &completed), search_lookup::found);
}

// With three places, tokens 997 to 999 are still open at the end. Token 996 was the last one
// pushed out and is remembered as such, while token 0 was pushed out so long ago that it is merely
// unknown. The memory of pushed-out searches is therefore bounded too.
TEST_F(SearchSessions, ManySearchesNeverEndedStayBounded)
{
    std::vector<std::string> tokens;
    for (int i = 0; i < 1000; i++)
        tokens.push_back(sessions.open(found, 3600));
    EXPECT_EQ(sessions.open_count(), 3u);
    bool completed = false;
    // Only the latest to make room are remembered as such.
    EXPECT_EQ(sessions.completed(tokens[996], &completed), search_lookup::pushed_out);
    EXPECT_EQ(sessions.completed(tokens[0], &completed), search_lookup::unknown);
    EXPECT_EQ(sessions.completed(tokens[999], &completed), search_lookup::found);
}

// Each token is 32 lower-case hexadecimal digits after the prefix, which is 128 bits. The set
// drops duplicates, so its size is 200 only if no token came twice.
TEST_F(SearchSessions, TokensAreRandomAndDistinct)
{
    const std::regex form("Search-[0-9a-f]{32}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; i++)
    {
        const std::string token = sessions.open({}, 1);
        EXPECT_TRUE(std::regex_match(token, form)) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(SearchSessionsShared, ClientsOnManyThreadsAtOnce)
{
    // Takes no clock and so uses the default one. It is declared before the threads that refer to
    // it, and they are joined before it goes away.
    search_sessions shared(8);
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; i++)
        clients.emplace_back([&shared] {
            for (int round = 0; round < 200; round++)
            {
                const std::string token = shared.open(found, 60);
                search_batch batch;
                // Another client's search may have pushed this one out meanwhile.
                if (shared.take(token, 2, &batch) == search_lookup::found)
                {
                    // Five results were stored and nobody else knows this token, so a search that
                    // is still there must give exactly the two asked for.
                    EXPECT_EQ(batch.recordings.size(), 2u);
                }
                shared.end(token);
            }
        });
    for (std::thread &client : clients)
        client.join();
    // Read only after the joins, when no client can open or end a search any more.
    EXPECT_LE(shared.open_count(), 8u);
}

} // namespace
