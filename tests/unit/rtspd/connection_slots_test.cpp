// Connections counted per client address: by host for IPv4 (also mapped into
// IPv6), by /64 for IPv6, and moved to a tunnelled client's own address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection_slots.h"

namespace {

// Addresses that count as one client, and one that is another.
struct same_client_case
{
    const char *name;
    std::vector<std::string> one_client;
    std::string other;
};

TEST(connection_slots_test, an_address_holds_at_most_its_share)
{
    const same_client_case cases[] = {
        {"an IPv4 host", {"192.0.2.7", "192.0.2.7", "192.0.2.7"}, "192.0.2.8"},
        {"IPv4 also as mapped into IPv6", {"192.0.2.7", "::ffff:192.0.2.7", "192.0.2.7"}, "::ffff:192.0.2.8"},
        {"one IPv6 /64", {"2001:db8:0:1::1", "2001:db8:0:1::2", "2001:db8:0:1:ffff::9"}, "2001:db8:0:2::1"},
    };
    for (const same_client_case &each : cases)
    {
        SCOPED_TRACE(each.name);
        connection_slots slots(3);
        for (const std::string &address : each.one_client)
            EXPECT_TRUE(slots.take(address));
        for (const std::string &address : each.one_client)
            EXPECT_FALSE(slots.take(address));
        EXPECT_TRUE(slots.take(each.other));
        // A slot given back is room for one more, no more.
        slots.give_back(each.one_client[0]);
        EXPECT_TRUE(slots.take(each.one_client[1]));
        EXPECT_FALSE(slots.take(each.one_client[2]));
    }
}

TEST(connection_slots_test, a_tunnel_moves_to_its_clients_address_when_that_has_room)
{
    connection_slots slots(2);
    const std::string relay = "127.0.0.1", client = "192.0.2.7";
    ASSERT_TRUE(slots.take(relay));
    ASSERT_TRUE(slots.take(relay));
    // Moved: the relay's slot is free, the client's taken.
    EXPECT_TRUE(slots.move(relay, client));
    EXPECT_TRUE(slots.take(relay));
    EXPECT_TRUE(slots.take(client));
    // The client's address is full: nothing moves.
    EXPECT_FALSE(slots.move(relay, client));
    EXPECT_FALSE(slots.take(relay));
    // Within one client, a move is no move.
    EXPECT_TRUE(slots.move(client, "192.0.2.7"));
    EXPECT_FALSE(slots.take(client));
}

} // namespace
