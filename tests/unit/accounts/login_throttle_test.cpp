// The failed-login throttle, with the clock given explicitly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "login_throttle.h"

namespace {

constexpr gint64 second = G_USEC_PER_SEC;
constexpr gint64 start = (gint64)1000 * second;
const char client[] = "192.0.2.7";

void fail_times(login_throttle &t, const char *address, unsigned count, gint64 now)
{
    for (unsigned i = 0; i < count; i++)
        login_throttle_failed(&t, address, nullptr, now);
}

// count failures for account, each from an address of its own.
void fail_times_for(login_throttle &t, const char *account, unsigned count, gint64 now)
{
    for (unsigned i = 0; i < count; i++)
        login_throttle_failed(&t, ("100.64.0." + std::to_string(i + 1)).c_str(), account, now);
}

// Each failure waits out the block the one before brought, as a client that
// is turned away while blocked would.
TEST(login_throttle_test, five_free_failures_then_doubling_delays_up_to_eight_seconds)
{
    login_throttle t(16);
    gint64 now = start;
    for (int i = 0; i < 5; i++)
    {
        login_throttle_failed(&t, client, nullptr, now);
        EXPECT_EQ(login_throttle_wait(&t, client, nullptr, now), 0u) << "failure " << i + 1;
    }
    for (unsigned expected : {1u, 2u, 4u, 8u, 8u, 8u})
    {
        login_throttle_failed(&t, client, nullptr, now);
        EXPECT_EQ(login_throttle_wait(&t, client, nullptr, now), expected);
        now += expected * second;
        EXPECT_EQ(login_throttle_wait(&t, client, nullptr, now), 0u);
    }
}

TEST(login_throttle_test, wait_counts_down_and_rounds_up)
{
    login_throttle t(16);
    fail_times(t, client, 8, start); // blocked for 4 s
    struct
    {
        gint64 elapsed;
        unsigned wait;
    } cases[] = {
        {0, 4}, {1, 4}, {second - 1, 4}, {second, 3}, {3 * second, 1}, {4 * second - 1, 1}, {4 * second, 0},
    };
    for (const auto &row : cases)
        EXPECT_EQ(login_throttle_wait(&t, client, nullptr, start + row.elapsed), row.wait) << row.elapsed;
}

TEST(login_throttle_test, success_forgets_the_failures)
{
    login_throttle t(16);
    fail_times(t, client, 7, start);
    ASSERT_GT(login_throttle_wait(&t, client, nullptr, start), 0u);
    login_throttle_succeeded(&t, client, nullptr, start);
    EXPECT_EQ(login_throttle_wait(&t, client, nullptr, start), 0u);
    EXPECT_TRUE(t.addresses.empty());
    EXPECT_TRUE(t.blocking.empty());
    // Five free failures again.
    fail_times(t, client, 5, start);
    EXPECT_EQ(login_throttle_wait(&t, client, nullptr, start), 0u);
    login_throttle_failed(&t, client, nullptr, start);
    EXPECT_EQ(login_throttle_wait(&t, client, nullptr, start), 1u);
}

// An IPv4 address is matched whole: a neighbouring one is another client.
TEST(login_throttle_test, only_the_failing_address_is_slowed)
{
    login_throttle t(16);
    fail_times(t, client, 20, start);
    for (const char *other : {"192.0.2.70", "192.0.2.8", "2001:db8::7", "::ffff:192.0.2.8", "127.0.0.1"})
    {
        EXPECT_EQ(login_throttle_wait(&t, other, nullptr, start), 0u) << other;
        login_throttle_succeeded(&t, other, nullptr, start);
    }
    EXPECT_EQ(login_throttle_wait(&t, client, nullptr, start), 8u);
}

TEST(login_throttle_test, record_is_forgotten_ten_minutes_after_the_last_failure)
{
    login_throttle t(16);
    fail_times(t, client, 9, start);
    // A later failure restarts the ten minutes.
    gint64 last = start + 60 * second;
    login_throttle_failed(&t, client, nullptr, last);
    EXPECT_EQ(login_throttle_wait(&t, client, nullptr, last + 600 * second - 1), 0u);
    login_throttle_failed(&t, "198.51.100.1", nullptr, last + 600 * second - 1);
    ASSERT_EQ(t.addresses.count(login_throttle_address_key(client)), 1u);

    EXPECT_EQ(login_throttle_wait(&t, client, nullptr, last + 600 * second), 0u);
    EXPECT_EQ(t.addresses.count(login_throttle_address_key(client)), 0u);
    // Free failures again, as for a new client.
    fail_times(t, client, 5, last + 600 * second);
    EXPECT_EQ(login_throttle_wait(&t, client, nullptr, last + 600 * second), 0u);
}

size_t tracked(const login_throttle &t, const std::string &address)
{
    return t.addresses.count(login_throttle_address_key(address.c_str()));
}

// A full table forgets the record of the oldest last failure among those that
// do not block; one still blocking stays, however old.
TEST(login_throttle_test, full_table_forgets_the_oldest_last_failure_but_never_a_blocking_record)
{
    const size_t capacity = 8;
    login_throttle t(capacity);
    std::vector<std::string> addresses;
    for (size_t i = 0; i < 3 * capacity; i++)
        addresses.push_back("10.0.0." + std::to_string(i));

    fail_times(t, addresses[0].c_str(), 9, start); // blocked for 8 s
    for (size_t i = 1; i < addresses.size(); i++)
    {
        login_throttle_failed(&t, addresses[i].c_str(), nullptr, start + (gint64)i);
        EXPECT_LE(t.addresses.size(), capacity);
        EXPECT_EQ(t.blocking.size() + t.unblocking.size(), t.addresses.size());
    }
    EXPECT_EQ(login_throttle_wait(&t, addresses[0].c_str(), nullptr, start), 8u);
    for (size_t i = addresses.size() - (capacity - 1); i < addresses.size(); i++)
        EXPECT_EQ(tracked(t, addresses[i]), 1u) << addresses[i];
    EXPECT_EQ(tracked(t, addresses[1]), 0u);

    // A tracked address that keeps failing is slowed as before.
    const char *newest = addresses.back().c_str();
    fail_times(t, newest, 5, start + 100);
    EXPECT_EQ(login_throttle_wait(&t, newest, nullptr, start + 100), 1u);
    EXPECT_EQ(t.addresses.size(), capacity);

    // Once its block is over the first address may go like any other.
    login_throttle_failed(&t, "10.0.1.1", nullptr, start + 9 * second);
    EXPECT_EQ(tracked(t, "10.0.1.1"), 1u);
}

// A table where every record blocks takes no new one: the newcomer's failure
// goes unrecorded and nobody blocked is let off early.
TEST(login_throttle_test, table_of_blocking_records_keeps_them_all)
{
    const size_t capacity = 4;
    login_throttle t(capacity);
    for (size_t i = 0; i < capacity; i++)
        fail_times(t, ("10.0.0." + std::to_string(i)).c_str(), 6, start);
    fail_times(t, "10.0.9.9", 10, start);
    EXPECT_EQ(tracked(t, "10.0.9.9"), 0u);
    for (size_t i = 0; i < capacity; i++)
        EXPECT_EQ(login_throttle_wait(&t, ("10.0.0." + std::to_string(i)).c_str(), nullptr, start), 1u);
}

struct address_pair
{
    const char *a;
    const char *b;
    bool same;
};

// IPv6 counts by /64; IPv4, also mapped into IPv6, by the whole address.
TEST(login_throttle_test, addresses_count_by_host_or_slash_64)
{
    const address_pair pairs[] = {
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:fffe", true},
        {"2001:db8:1:2::1", "2001:0db8:0001:0002:0000:0000:0000:0009", true},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"2001:db8:1:2::1", "2001:db9:1:2::1", false},
        {"192.0.2.7", "::ffff:192.0.2.7", true},
        {"192.0.2.7", "::ffff:192.0.2.8", false},
        {"192.0.2.7", "192.0.2.8", false},
        {"::1", "::2", true},
        {"not-an-address", "not-an-address", true},
        {"not-an-address", "not-an-addresS", false},
    };
    for (const address_pair &row : pairs)
    {
        login_throttle t(16);
        fail_times(t, row.a, 6, start);
        EXPECT_EQ(login_throttle_wait(&t, row.b, nullptr, start), row.same ? 1u : 0u) << row.a << " / " << row.b;
    }

    // 400 hosts of one /64, each failing once, are one client blocked.
    login_throttle t(16);
    for (int i = 1; i <= 400; i++)
    {
        g_autofree gchar *host = g_strdup_printf("2001:db8:5:6::%x", i);
        login_throttle_failed(&t, host, nullptr, start);
    }
    EXPECT_EQ(login_throttle_wait(&t, "2001:db8:5:6::abcd", nullptr, start), 8u);
    EXPECT_EQ(t.addresses.size(), 1u);
}

// Guessing one account's password from a new address each time: 20 guesses
// at once, then one every 6 s, whatever the addresses; the address that
// logged in to the account before is served throughout, and other accounts
// are untouched.
TEST(login_throttle_test, account_bound_lets_only_known_addresses_through)
{
    login_throttle t(64);
    const char *recorder = "192.0.2.50";
    login_throttle_succeeded(&t, recorder, "admin", start);

    int guesses = 0;
    int next_address = 0;
    std::vector<int> guesses_per_minute(3, 0);
    for (gint64 now = start; now < start + 180 * second; now += second / 10)
    {
        g_autofree gchar *fresh = g_strdup_printf("198.51.%d.%d", next_address / 250, next_address % 250 + 1);
        if (login_throttle_wait(&t, fresh, "admin", now) == 0)
        {
            login_throttle_failed(&t, fresh, "admin", now);
            next_address++;
            guesses++;
            guesses_per_minute[(now - start) / (60 * second)]++;
        }
        else
            ASSERT_EQ(login_throttle_wait(&t, recorder, "admin", now), 0u);
        EXPECT_EQ(login_throttle_wait(&t, fresh, "operator", now), 0u);
    }
    // The guesses come from one network (198.51.0.0/24): its share adds 2 a
    // minute.
    EXPECT_LE(guesses_per_minute[0], 20 + 10 + 2);
    EXPECT_LE(guesses_per_minute[1], 10 + 2);
    EXPECT_LE(guesses_per_minute[2], 10 + 2);
    EXPECT_GE(guesses_per_minute[2], 9); // the account is slowed, not shut

    // The known address may fail too without being shut out, as long as its
    // own record allows.
    login_throttle_failed(&t, recorder, "admin", start + 180 * second);
    EXPECT_EQ(login_throttle_wait(&t, recorder, "admin", start + 180 * second), 0u);
    // A success from a new address is possible once there is room, and makes
    // it known.
    const gint64 later = start + 400 * second;
    ASSERT_EQ(login_throttle_wait(&t, "203.0.113.9", "admin", later), 0u);
    login_throttle_succeeded(&t, "203.0.113.9", "admin", later);
    fail_times_for(t, "admin", 30, later);
    EXPECT_EQ(login_throttle_wait(&t, "203.0.113.9", "admin", later), 0u);
    // A new address has its network's share, once in 30 s.
    EXPECT_EQ(login_throttle_wait(&t, "203.0.113.10", "admin", later), 0u);
    // Another waits until the account or the network has room again.
    EXPECT_GT(login_throttle_wait(&t, "203.0.113.11", "admin", later), 0u);
    EXPECT_EQ(login_throttle_wait(&t, "203.0.113.9", "admin", later), 0u);
    // Known for a day: then only the network's share is left.
    const gint64 next_day = later + (gint64)24 * 3600 * second;
    fail_times_for(t, "admin", 30, next_day);
    EXPECT_EQ(login_throttle_wait(&t, recorder, "admin", next_day), 0u);
    EXPECT_GT(login_throttle_wait(&t, recorder, "admin", next_day), 0u);
    EXPECT_EQ(login_throttle_wait(&t, "203.0.113.9", "admin", next_day), 0u);
    EXPECT_GT(login_throttle_wait(&t, "203.0.113.9", "admin", next_day), 0u);
}

// Past the account bound each network has one check in 30 s, for up to 16
// networks at a time: a viewer on a new address of a network nobody guesses
// from is checked within that time however fast others guess, and the
// guessers' extra checks stay bounded.
TEST(login_throttle_test, past_the_account_bound_each_network_has_a_bounded_share)
{
    struct network_case
    {
        const char *name;
        int guessing_networks;
        const char *viewer; // NULL: the guessers alone
    } cases[] = {
        {"a viewer of another network", 4, "192.0.2.7"},
        {"an IPv6 viewer of another /48", 4, "2001:db8:1:2::7"},
        {"guessers from as many networks as have shares", 16, nullptr},
        {"guessers from more networks than have shares", 40, nullptr},
    };
    for (const network_case &each : cases)
    {
        SCOPED_TRACE(each.name);
        login_throttle t(64);
        int checks = 0, address = 0;
        bool viewer_checked = false;
        for (gint64 now = start; now < start + 60 * second; now += second / 20)
        {
            // Guessers try every twentieth of a second, from an address
            // never used before, in turn from each of their networks.
            g_autofree gchar *guesser = g_strdup_printf("198.18.%d.%d", address % each.guessing_networks,
                                                        address / each.guessing_networks % 250 + 1);
            if (login_throttle_wait(&t, guesser, "viewer", now) == 0)
            {
                login_throttle_failed(&t, guesser, "viewer", now);
                checks++;
            }
            address++;
            // The viewer tries once a second from 30 s on, once the account
            // is past its bound and every guessing network's share is used.
            if (each.viewer && !viewer_checked && now >= start + 30 * second && (now - start) % second == 0)
                viewer_checked = login_throttle_wait(&t, each.viewer, "viewer", now) == 0;
        }
        if (each.viewer)
        {
            EXPECT_TRUE(viewer_checked);
        }
        // 20 at once and 10 a minute, and 2 a minute per network guessed from.
        EXPECT_LE(checks, 20 + 10 + 2 * std::min(each.guessing_networks, 16));
    }
}

// Whether a name is a loaded user's makes no difference to how its guesses
// are slowed: the answers do not tell which names exist.
TEST(login_throttle_test, unknown_names_are_slowed_as_accounts_are)
{
    login_throttle known(64), unknown(64);
    for (gint64 now = start; now < start + 120 * second; now += second / 4)
    {
        g_autofree gchar *guesser = g_strdup_printf("198.18.%d.%d", (int)((now - start) / second) % 3,
                                                    (int)((now - start) / (second / 4)) % 250 + 1);
        const unsigned known_wait = login_throttle_wait(&known, guesser, "admin", now);
        const unsigned unknown_wait = login_throttle_wait(&unknown, guesser, nullptr, now, "nobody");
        ASSERT_EQ(known_wait, unknown_wait) << (now - start) / second << " s in";
        if (known_wait == 0)
        {
            login_throttle_failed(&known, guesser, "admin", now);
            login_throttle_failed(&unknown, guesser, nullptr, now, "nobody");
        }
    }
    EXPECT_FALSE(unknown.unknown_names.empty());
    EXPECT_TRUE(unknown.accounts.empty());
}

// The table of unknown names is bounded: when it is full, the name idle
// longest is forgotten.
TEST(login_throttle_test, unknown_names_table_forgets_the_idlest)
{
    login_throttle t(64);
    for (size_t i = 0; i <= t.unknown_name_capacity; i++)
        login_throttle_failed(&t, client, nullptr, start + (gint64)i, ("name" + std::to_string(i)).c_str());
    EXPECT_EQ(t.unknown_names.size(), t.unknown_name_capacity);
    EXPECT_EQ(t.unknown_names.count("name0"), 0u);
    EXPECT_EQ(t.unknown_names.count("name1"), 1u);
}

// Failures for no account (an unknown user name) count per address only.
TEST(login_throttle_test, unknown_users_count_per_address_only)
{
    login_throttle t(64);
    for (int i = 0; i < 40; i++)
        login_throttle_failed(&t, ("198.51.100." + std::to_string(i)).c_str(), nullptr, start);
    EXPECT_TRUE(t.accounts.empty());
    EXPECT_EQ(login_throttle_wait(&t, "203.0.113.1", "admin", start), 0u);
}

// Failures at the same instant, as from parallel connections, count each.
TEST(login_throttle_test, failures_at_one_instant_all_count)
{
    login_throttle t(16);
    fail_times(t, client, 6, start);
    EXPECT_EQ(login_throttle_wait(&t, client, nullptr, start), 1u);
    EXPECT_EQ(t.blocking.size(), 1u);
    EXPECT_EQ(login_throttle_wait(&t, client, nullptr, start + 600 * second), 0u);
    EXPECT_TRUE(t.blocking.empty());
    EXPECT_TRUE(t.addresses.empty());
}

} // namespace
