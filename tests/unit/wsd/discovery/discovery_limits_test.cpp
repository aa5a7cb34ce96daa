// What bounds discovery's answers: the token buckets in all and per source,
// the memory of answered MessageIDs and the answers waiting for their time.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "answer_budget.h"
#include "pending_answers.h"
#include "recent_messages.h"

namespace {

constexpr gint64 second = G_USEC_PER_SEC;
constexpr gint64 start = 1000 * second;

uint32_t address(unsigned n)
{
    return htonl(0x7F000000u + n);
}

// How many of count answers to address at now are taken.
unsigned taken(answer_budget *budget, uint32_t to, unsigned count, gint64 now)
{
    unsigned granted = 0;
    for (unsigned i = 0; i < count; i++)
        granted += budget->take(to, now) ? 1 : 0;
    return granted;
}

TEST(answer_budget, one_source_gets_its_burst_then_its_rate)
{
    answer_budget budget;
    const answer_budget_limits limits;
    EXPECT_EQ(taken(&budget, address(1), 100, start), limits.source_capacity);
    EXPECT_FALSE(budget.may_answer(address(1), start));
    // Another source is not held back by the first one's flood.
    EXPECT_TRUE(budget.may_answer(address(2), start));
    EXPECT_EQ(taken(&budget, address(2), 1, start), 1u);
    // Half a second later one more (2 a second), after long idleness the
    // burst again and no more.
    EXPECT_EQ(taken(&budget, address(1), 100, start + second / 2), 1u);
    EXPECT_EQ(taken(&budget, address(1), 100, start + 60 * second), limits.source_capacity);
}

TEST(answer_budget, all_sources_together_get_the_total_burst_then_its_rate)
{
    answer_budget budget;
    const answer_budget_limits limits;
    unsigned granted = 0;
    for (unsigned n = 0; n < 1000; n++)
        granted += taken(&budget, address(n), 1, start);
    EXPECT_EQ(granted, limits.capacity);
    EXPECT_FALSE(budget.may_answer(address(5000), start));
    // Over ten seconds of a flood from ever new sources: the rate, no more.
    granted = 0;
    for (unsigned step = 1; step <= 1000; step++)
        granted += taken(&budget, address(10000 + step), 1, start + step * second / 100);
    EXPECT_EQ(granted, static_cast<unsigned>(limits.rate * 10));
}

TEST(answer_budget, forgets_full_sources_when_its_table_is_full)
{
    answer_budget_limits limits;
    limits.sources = 4;
    limits.capacity = 100;
    answer_budget budget(limits);
    for (unsigned n = 0; n < 4; n++)
        EXPECT_TRUE(budget.take(address(n), start));
    // All four still owe tokens: no room for a fifth yet.
    EXPECT_FALSE(budget.take(address(9), start));
    // Once their buckets are full again they are forgotten, and the fifth
    // gets in; a forgotten source starts with a full bucket, as it had.
    EXPECT_TRUE(budget.take(address(9), start + 10 * second));
    EXPECT_EQ(taken(&budget, address(0), 100, start + 10 * second), limits.source_capacity);
}

TEST(recent_messages, remembers_the_latest_up_to_its_capacity)
{
    recent_messages recent(3);
    for (const char *id : {"a", "b", "c", "a"})
        recent.remember(id);
    EXPECT_TRUE(recent.contains("a"));
    recent.remember("d"); // "a" is the oldest, remembered once
    EXPECT_FALSE(recent.contains("a"));
    for (const char *id : {"b", "c", "d"})
        EXPECT_TRUE(recent.contains(id)) << id;
    EXPECT_FALSE(recent.contains("e"));
}

TEST(pending_answers, gives_what_is_due_earliest_first_within_its_capacity)
{
    pending_answers pending(3);
    EXPECT_EQ(pending.next_due_us(), G_MAXINT64);
    for (gint64 due : {300, 100, 200})
        EXPECT_TRUE(pending.add({start + due, {}, std::to_string(due)}));
    EXPECT_FALSE(pending.add({start, {}, "over"}));
    EXPECT_EQ(pending.next_due_us(), start + 100);
    std::vector<pending_answer> due;
    pending.take_due(start + 250, &due);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].datagram, "100");
    EXPECT_EQ(due[1].datagram, "200");
    EXPECT_EQ(pending.next_due_us(), start + 300);
    EXPECT_TRUE(pending.add({start + 50, {}, "late"}));
}

} // namespace
