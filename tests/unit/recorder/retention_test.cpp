// MaximumRetentionTime: what it reads as, and which segments it removes.
#include <gtest/gtest.h>

#include "retention.h"

namespace {

constexpr gint64 second = G_USEC_PER_SEC;

TEST(Retention, ReadsDurationsAndRefusesTheRest)
{
    struct parse_case
    {
        const char *text;
        std::optional<gint64> expected;
    };
    const parse_case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"PT0S", 0},
        {"PT1H", 3600 * second},
        {"P1DT30M", (86400 + 1800) * second},
        {"PT4S", 4 * second},
        {"-PT1H", std::nullopt},
        {"P1M", std::nullopt}, // months have no fixed length
        {"an hour", std::nullopt},
    };
    for (const parse_case &c : cases)
        EXPECT_EQ(retention_parse(c.text), c.expected) << (c.text ? c.text : "(none)");
}

TEST(Retention, ASegmentGoesOnceItsEndIsOlderThanTheRetention)
{
    constexpr gint64 now = 1000 * second;
    struct expiry_case
    {
        gint64 end;
        gint64 retention;
        bool expired;
    };
    const expiry_case cases[] = {
        {now - 61 * second, 60 * second, true},
        {now - 60 * second, 60 * second, false},
        {now - 10 * second, 60 * second, false},
        {0, 0, false}, // kept until removed
        {now + 5 * second, 1, false}, // a clock stepped back
    };
    for (const expiry_case &c : cases)
        EXPECT_EQ(retention_expired(c.end, c.retention, now), c.expired) << c.end << " " << c.retention;
}

} // namespace
