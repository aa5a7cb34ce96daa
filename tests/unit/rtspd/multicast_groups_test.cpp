// The multicast groups rtspd is configured with: a range of IPv4 groups, each
// with two ports of its own, read from --multicast-range.
#include <gtest/gtest.h>

#include "multicast_groups.h"

namespace {

// A null first marks a row that must be refused; last is then null too and message holds a part of
// the expected error. Accepted rows have no message.
struct range_case
{
    const char *text;
    const char *first; // NULL: refused
    const char *last;
    const char *message; // part of the refusal
};

TEST(MulticastGroups, ReadsOrderedRangesOfIpv4Groups)
{
    const range_case cases[] = {
        {"239.255.42.1-239.255.42.254", "239.255.42.1", "239.255.42.254", nullptr},
        {"239.1.2.3-239.1.2.3", "239.1.2.3", "239.1.2.3", nullptr},
        {"224.0.1.0-224.0.1.9", "224.0.1.0", "224.0.1.9", nullptr},
        {"239.255.255.0-239.255.255.255", "239.255.255.0", "239.255.255.255", nullptr},
        // Across a byte: 239.0.255.255 is followed by 239.1.0.0.
        {"239.0.255.250-239.1.0.5", "239.0.255.250", "239.1.0.5", nullptr},
        // As many groups as ports are left above 50002, and one more.
        {"239.0.0.0-239.0.30.86", "239.0.0.0", "239.0.30.86", nullptr},
        {"239.0.0.0-239.0.30.87", nullptr, nullptr, "7768 groups"},
        {"239.255.42.254-239.255.42.1", nullptr, nullptr, "comes before"},
        {"10.0.0.1-10.0.0.9", nullptr, nullptr, "no IPv4 multicast group"},
        {"239.0.0.1-240.0.0.1", nullptr, nullptr, "240.0.0.1 is no IPv4 multicast group"},
        {"224.0.0.1-224.0.0.9", nullptr, nullptr, "local network control block"},
        {"223.255.255.255-224.0.0.0", nullptr, nullptr, "no IPv4 multicast group"},
        {"239.255.42.1", nullptr, nullptr, "FIRST-LAST"},
        {"", nullptr, nullptr, "FIRST-LAST"},
        {"239.255.42.1-", nullptr, nullptr, "no dotted IPv4 address"},
        {"-239.255.42.1", nullptr, nullptr, "no dotted IPv4 address"},
        {"239.255.42.1-239.255.42.2-239.255.42.3", nullptr, nullptr, "no dotted IPv4 address"},
        {"239.255.42.01-239.255.42.2", nullptr, nullptr, "no dotted IPv4 address"},
        {"239.255.42.1 -239.255.42.2", nullptr, nullptr, "no dotted IPv4 address"},
        {"ff15::1-ff15::9", nullptr, nullptr, "no dotted IPv4 address"},
        {"239.255.42-239.255.43", nullptr, nullptr, "no dotted IPv4 address"},
    };
    for (const range_case &c : cases)
    {
        SCOPED_TRACE(c.text);
        // Starts from the defaults again for each row, so that a range read by an earlier row
        // cannot blur the check that a refusal changes nothing.
        multicast_groups groups = multicast_groups_default;
        g_autoptr(GError) error = nullptr;
        const gboolean read = multicast_groups_parse_range(c.text, &groups, &error);
        if (c.first == nullptr)
        {
            // Ends the test if the range was read after all, because error would then still be
            // null and the next line reads its message.
            ASSERT_FALSE(read);
            EXPECT_NE(strstr(error->message, c.message), nullptr) << error->message;
            // A refused range leaves the groups as they were.
            EXPECT_EQ(groups.first, multicast_groups_default.first);
            EXPECT_EQ(groups.last, multicast_groups_default.last);
            continue;
        }
        ASSERT_TRUE(read) << error->message;
        EXPECT_EQ(multicast_groups_address(groups.first), c.first);
        EXPECT_EQ(multicast_groups_address(groups.last), c.last);
        // A range sets the first and last group only; the TTL must come through unchanged.
        EXPECT_EQ(groups.ttl, multicast_groups_default.ttl);
    }
}

TEST(MulticastGroups, EachGroupHasPortsOfItsOwnUpToTheLastPort)
{
    multicast_groups groups = multicast_groups_default;
    // With two ports per group, 254 groups take 508 ports: 50002 to 50509.
    EXPECT_EQ(multicast_groups_describe(groups),
              "239.255.42.1 to 239.255.42.254 (254 groups), ports 50002-50509, TTL 1");
    ASSERT_TRUE(multicast_groups_parse_range("239.0.0.0-239.0.30.86", &groups, nullptr));
    EXPECT_EQ(multicast_groups_count(groups), multicast_groups_max);
    EXPECT_EQ(multicast_groups_rtp_port(multicast_groups_count(groups) - 1) + 1, 65535);
    ASSERT_TRUE(multicast_groups_parse_range("239.1.2.3-239.1.2.3", &groups, nullptr));
    groups.ttl = 255;
    EXPECT_EQ(multicast_groups_describe(groups), "239.1.2.3 to 239.1.2.3 (1 group), ports 50002-50003, TTL 255");
}

} // namespace
