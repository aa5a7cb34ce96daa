// Tokens judged against a cache and a clock of the test's own: real envelopes
// decoded by gSOAP, handed to username_token_level with an injected now.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loaded_users.h"
#include "nonce_cache.h"
#include "security.h"
#include "soap_request.h"
#include "username_token.h"
#include "wsseapi.h"

namespace {

// twin-op and twin-admin share a password, as accounts set up by hand may.
const char users_file[] = "[admin]\nLevel=Administrator\nPassword=adm-pass\n"
                          "[operator]\nLevel=Operator\nPassword=op-pass\n"
                          "[viewer]\nLevel=User\nPassword=view-pass\n"
                          "[twin-op]\nLevel=Operator\nPassword=twin-pass\n"
                          "[twin-admin]\nLevel=Administrator\nPassword=twin-pass\n";

// 2030-01-01T00:00:00Z.
constexpr gint64 t0 = (gint64)1893456000 * G_USEC_PER_SEC;
constexpr gint64 window = nonce_window_us;
constexpr gint64 ms = 1000;

// time_us as a client writes Created, to the microsecond.
std::string created_text_at(gint64 time_us)
{
    g_autoptr(GDateTime) seconds = g_date_time_new_from_unix_utc(time_us / G_USEC_PER_SEC);
    g_autoptr(GDateTime) time = g_date_time_add(seconds, time_us % G_USEC_PER_SEC);
    g_autofree gchar *text = g_date_time_format(time, "%Y-%m-%dT%H:%M:%S.%fZ");
    return text;
}

// A token exactly as given: the same arguments make the same token again.
struct sent_token
{
    const char *username;
    const char *password;
    std::string nonce;
    std::string created;
};

sent_token token_at(const char *username, const char *password, gint64 created_us,
                    const std::string &nonce = std::string())
{
    return {username, password, nonce.empty() ? "nonce-" + std::to_string(g_random_int()) : nonce,
            created_text_at(created_us)};
}

// The level username_token_level gives token, as a request carries it, at now.
wsd_user_level level_at(const sent_token &token, gint64 now, nonce_cache &cache)
{
    token_spec spec;
    spec.username = token.username;
    spec.password = token.password;
    spec.nonce_bytes = token.nonce;
    spec.created_text = token.created.c_str();
    soap_context_ptr soap(soap_new1(SOAP_XML_TREE));
    EXPECT_EQ(receive_request(soap.get(), request_envelope(spec)), SOAP_OK);
    return username_token_level(soap_wsse_UsernameToken(soap.get(), NULL), now, &cache);
}

using username_token_test = users_loaded_test<users_file>;

struct busy_case
{
    const char *name;
    int tools;
    // Tool k's clock runs k times this ahead of the first's.
    gint64 clock_step;
};

void PrintTo(const busy_case &row, std::ostream *out)
{
    *out << row.name;
}

class busy_account_test : public username_token_test, public ::testing::WithParamInterface<busy_case>
{};

// More tokens within the window than a share holds, 1 ms apart, from one
// client or from tools taking turns on one account: every one gets in, and
// the first, a middle and the last are each refused when sent again.
TEST_P(busy_account_test, every_fresh_token_gets_in_and_every_replay_is_refused)
{
    const busy_case &row = GetParam();
    const int count = 6000;
    nonce_cache cache(4096);
    std::vector<sent_token> sent;
    sent.reserve(count);
    int admitted = 0;
    for (int i = 0; i < count; i++)
    {
        const gint64 now = t0 + i * ms;
        sent.push_back(token_at("operator", "op-pass", now + (i % row.tools) * row.clock_step, std::to_string(i)));
        admitted += level_at(sent.back(), now, cache) == WSD_USER_OPERATOR;
    }
    EXPECT_EQ(admitted, count);

    const gint64 later = t0 + count * ms;
    for (int i : {0, count / 2, count - 1})
        EXPECT_EQ(level_at(sent[i], later, cache), WSD_USER_ANONYMOUS) << "replay of token " << i;
    EXPECT_EQ(level_at(token_at("operator", "op-pass", later), later, cache), WSD_USER_OPERATOR);
}

const busy_case busy_cases[] = {
    {"one_client", 1, 0},
    {"thirty_two_tools_one_account", 32, 3 * ms},
};

INSTANTIATE_TEST_SUITE_P(accounts, busy_account_test, ::testing::ValuesIn(busy_cases),
                         [](const ::testing::TestParamInfo<busy_case> &info) { return info.param.name; });

// The digest does not cover the user name: a token captured from one user is
// just as good under another name with the same password, and must count as
// the replay it is.
TEST_F(username_token_test, token_replayed_under_another_name_is_refused)
{
    nonce_cache cache(16);
    const sent_token captured = token_at("twin-op", "twin-pass", t0);
    EXPECT_EQ(level_at(captured, t0, cache), WSD_USER_OPERATOR);

    sent_token renamed = captured;
    renamed.username = "twin-admin";
    EXPECT_EQ(level_at(renamed, t0 + window / 2, cache), WSD_USER_ANONYMOUS);
    EXPECT_EQ(level_at(token_at("twin-admin", "twin-pass", t0), t0, cache), WSD_USER_ADMINISTRATOR);
}

struct flood_case
{
    const char *name;
    const char *flooder;
    const char *flooder_password;
    wsd_user_level flooder_level;
    const char *other;
    const char *other_password;
    wsd_user_level other_level;
    // Of the flooding tokens' Created from the clock, anywhere in the window.
    gint64 created_offset;
};

void PrintTo(const flood_case &row, std::ostream *out)
{
    *out << row.name;
}

const flood_case flood_cases[] = {
    {"user_floods_administrator_gets_in", "viewer", "view-pass", WSD_USER_USER, "admin", "adm-pass",
     WSD_USER_ADMINISTRATOR, 0},
    {"user_floods_from_the_future", "viewer", "view-pass", WSD_USER_USER, "admin", "adm-pass", WSD_USER_ADMINISTRATOR,
     window - 10 * ms},
    {"user_floods_from_the_past", "viewer", "view-pass", WSD_USER_USER, "operator", "op-pass", WSD_USER_OPERATOR,
     -window},
    {"administrator_floods_user_gets_in", "admin", "adm-pass", WSD_USER_ADMINISTRATOR, "viewer", "view-pass",
     WSD_USER_USER, window - 10 * ms},
};

class floor_test : public username_token_test, public ::testing::WithParamInterface<flood_case>
{};

// A flooder overflowing its share keeps getting in, its floor refuses the
// tokens let go and anything else not newer, and the other user, floor and
// share of its own, is not touched, not even for a token older than the
// flooder's floor.
TEST_P(floor_test, full_share_raises_only_its_own_users_floor)
{
    const flood_case &row = GetParam();
    const size_t share = 4;
    nonce_cache cache(share);
    const gint64 created = t0 + row.created_offset;

    std::vector<sent_token> flood;
    for (size_t i = 0; i < share + 2; i++)
    {
        flood.push_back(token_at(row.flooder, row.flooder_password, created + (gint64)i * ms));
        EXPECT_EQ(level_at(flood.back(), t0, cache), row.flooder_level) << "flooding token " << i;
    }
    // The first two were let go; the floor is at the second's Created.
    const gint64 floor = created + ms;
    EXPECT_EQ(level_at(flood[0], t0, cache), WSD_USER_ANONYMOUS);
    EXPECT_EQ(level_at(flood[1], t0, cache), WSD_USER_ANONYMOUS);
    EXPECT_EQ(level_at(flood[share + 1], t0, cache), WSD_USER_ANONYMOUS);
    EXPECT_EQ(level_at(token_at(row.flooder, row.flooder_password, floor), t0, cache), WSD_USER_ANONYMOUS);
    EXPECT_EQ(level_at(token_at(row.flooder, row.flooder_password, floor + 1), t0, cache), row.flooder_level);

    EXPECT_EQ(level_at(token_at(row.other, row.other_password, created), t0, cache), row.other_level);
    EXPECT_EQ(level_at(token_at(row.other, row.other_password, floor - ms), t0, cache), row.other_level);
}

INSTANTIATE_TEST_SUITE_P(floods, floor_test, ::testing::ValuesIn(flood_cases),
                         [](const ::testing::TestParamInfo<flood_case> &info) { return info.param.name; });

// A token whose digest does not match takes no room: a wrong password sent over
// and over fills nothing and raises no floor.
TEST_F(username_token_test, unproven_tokens_take_no_nonce_room)
{
    nonce_cache cache(2);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(level_at(token_at("admin", "wrong", t0 + i * ms), t0, cache), WSD_USER_ANONYMOUS);
    EXPECT_TRUE(cache.shares.empty());
    EXPECT_TRUE(cache.nonces.empty());
    EXPECT_EQ(level_at(token_at("admin", "adm-pass", t0), t0, cache), WSD_USER_ADMINISTRATOR);
}

struct created_case
{
    const char *name;
    const char *created;
    // The time it stands for, or for a refused one the clock's.
    gint64 time;
    bool accepted;
};

void PrintTo(const created_case &row, std::ostream *out)
{
    *out << row.name;
}

const created_case created_cases[] = {
    {"utc", "2030-01-01T00:00:00Z", t0, true},
    {"no_zone_is_utc", "2030-01-01T00:00:00", t0, true},
    {"offset_east", "2030-01-01T01:30:00+01:30", t0, true},
    {"offset_west", "2029-12-31T19:00:00-05:00", t0, true},
    {"zero_offset", "2030-01-01T00:00:00-00:00", t0, true},
    {"fraction", "2030-01-01T00:00:00.123456Z", t0 + 123456, true},
    {"short_fraction", "2030-01-01T00:00:00.5", t0 + 500000, true},
    {"fraction_past_microseconds", "2030-01-01T00:00:00.0000019Z", t0 + 1, true},
    {"fraction_and_offset", "2030-01-01T02:00:00.25+02:00", t0 + 250000, true},
    {"leap_day", "2028-02-29T00:00:00Z", (gint64)1835395200 * G_USEC_PER_SEC, true},
    {"week_date", "2030-W01-2T00:00:00Z", t0, false},
    {"ordinal_date", "2030-001T00:00:00Z", t0, false},
    {"space_separator", "2030-01-01 00:00:00Z", t0, false},
    {"lower_case_t", "2030-01-01t00:00:00Z", t0, false},
    {"missing_seconds", "2030-01-01T00:00Z", t0, false},
    {"basic_format", "20300101T000000Z", t0, false},
    {"month_13", "2030-13-01T00:00:00Z", t0, false},
    {"month_0", "2030-00-01T00:00:00Z", t0, false},
    {"day_0", "2030-01-00T00:00:00Z", t0, false},
    {"april_31", "2030-04-31T00:00:00Z", t0, false},
    {"february_29_not_leap", "2029-02-29T00:00:00Z", t0, false},
    {"february_29_century", "2100-02-29T00:00:00Z", t0, false},
    {"hour_24", "2030-01-01T24:00:00Z", t0, false},
    {"minute_60", "2030-01-01T00:60:00Z", t0, false},
    {"second_60", "2030-01-01T00:00:60Z", t0, false},
    {"offset_too_large", "2030-01-01T00:00:00+15:00", t0, false},
    {"offset_minute_60", "2030-01-01T00:00:00+01:60", t0, false},
    {"offset_without_colon", "2030-01-01T00:00:00+0100", t0, false},
    {"empty_fraction", "2030-01-01T00:00:00.Z", t0, false},
    {"single_digit_day", "2030-01-1T00:00:00Z", t0, false},
    {"trailing_junk", "2030-01-01T00:00:00Zjunk", t0, false},
    {"trailing_space", "2030-01-01T00:00:00Z ", t0, false},
    {"leading_space", " 2030-01-01T00:00:00Z", t0, false},
    {"negative_year", "-2030-01-01T00:00:00Z", t0, false},
    {"year_0", "0000-01-01T00:00:00Z", t0, false},
    {"empty", "", t0, false},
};

class created_test : public username_token_test, public ::testing::WithParamInterface<created_case>
{};

// An accepted Created stands for exactly its time: its token is still good
// window after it, to the microsecond, and stale one microsecond later.
TEST_P(created_test, only_an_xsd_date_time_is_a_created)
{
    const created_case &row = GetParam();
    nonce_cache cache(16);
    auto level = [&](gint64 now) {
        return level_at({"admin", "adm-pass", "nonce-" + std::to_string(g_random_int()), row.created}, now, cache);
    };
    if (row.accepted)
    {
        EXPECT_EQ(level(row.time + window), WSD_USER_ADMINISTRATOR);
        EXPECT_EQ(level(row.time + window + 1), WSD_USER_ANONYMOUS);
        EXPECT_EQ(level(row.time - window), WSD_USER_ADMINISTRATOR);
    }
    else
        EXPECT_EQ(level(row.time), WSD_USER_ANONYMOUS);
}

INSTANTIATE_TEST_SUITE_P(forms, created_test, ::testing::ValuesIn(created_cases),
                         [](const ::testing::TestParamInfo<created_case> &info) { return info.param.name; });

} // namespace
