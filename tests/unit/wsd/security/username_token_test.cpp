// Tokens judged against a replay memory and a clock of the test's own: real
// envelopes decoded by gSOAP, handed to username_token_check with an injected
// now.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loaded_users.h"
#include "replay_memory.h"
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
constexpr gint64 window = replay_window_us;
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

// The verdict username_token_check gives spec's token, as a request carries
// it, at now, and the level it grants.
token_verdict verdict_at(const token_spec &spec, gint64 now, replay_memory *memory, wsd_user_level *level)
{
    soap_context_ptr soap(soap_new1(SOAP_XML_TREE));
    EXPECT_EQ(receive_request(soap.get(), request_envelope(spec)), SOAP_OK);
    return username_token_check(soap_wsse_UsernameToken(soap.get(), NULL), now, memory, level);
}

wsd_user_level level_at(const sent_token &token, gint64 now, replay_memory *memory)
{
    token_spec spec;
    spec.username = token.username;
    spec.password = token.password;
    spec.nonce_bytes = token.nonce;
    spec.created_text = token.created.c_str();
    wsd_user_level level = WSD_USER_ANONYMOUS;
    verdict_at(spec, now, memory, &level);
    return level;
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
    replay_memory_ptr memory = replay_memory_new(4096, 8);
    std::vector<sent_token> sent;
    sent.reserve(count);
    int admitted = 0;
    for (int i = 0; i < count; i++)
    {
        const gint64 now = t0 + i * ms;
        sent.push_back(token_at("operator", "op-pass", now + (i % row.tools) * row.clock_step, std::to_string(i)));
        admitted += level_at(sent.back(), now, memory.get()) == WSD_USER_OPERATOR;
    }
    EXPECT_EQ(admitted, count);

    const gint64 later = t0 + count * ms;
    for (int i : {0, count / 2, count - 1})
        EXPECT_EQ(level_at(sent[i], later, memory.get()), WSD_USER_ANONYMOUS) << "replay of token " << i;
    EXPECT_EQ(level_at(token_at("operator", "op-pass", later), later, memory.get()), WSD_USER_OPERATOR);
}

const busy_case busy_cases[] = {
    {"one_client", 1, 0},
    {"thirty_two_tools_one_account", 32, 3 * ms},
};

INSTANTIATE_TEST_SUITE_P(accounts, busy_account_test, ::testing::ValuesIn(busy_cases),
                         [](const ::testing::TestParamInfo<busy_case> &info) { return info.param.name; });

struct verdict_case
{
    const char *name;
    token_spec spec;
    token_verdict verdict;
};

void PrintTo(const verdict_case &row, std::ostream *out)
{
    *out << row.name;
}

token_spec spec_of(const char *username, const char *password, void (*change)(token_spec &) = nullptr)
{
    token_spec spec;
    spec.username = username;
    spec.password = password;
    if (change)
        change(spec);
    return spec;
}

const verdict_case verdict_cases[] = {
    {"right_password", spec_of("admin", "adm-pass"), TOKEN_ACCEPTED},
    {"wrong_password", spec_of("admin", "op-pass"), TOKEN_WRONG},
    {"unknown_user", spec_of("mallory", "adm-pass"), TOKEN_WRONG},
    {"stale_and_wrong", spec_of("admin", "op-pass", [](token_spec &s) { s.created_offset_seconds = -360; }),
     TOKEN_OUT_OF_WINDOW},
    {"future", spec_of("admin", "adm-pass", [](token_spec &s) { s.created_offset_seconds = 360; }),
     TOKEN_OUT_OF_WINDOW},
    {"password_text", spec_of("admin", "adm-pass", [](token_spec &s) { s.kind = password_kind::text; }),
     TOKEN_UNUSABLE},
    {"no_nonce", spec_of("admin", "adm-pass", [](token_spec &s) { s.nonce = nonce_kind::absent; }), TOKEN_UNUSABLE},
    {"no_created", spec_of("admin", "adm-pass", [](token_spec &s) { s.created = false; }), TOKEN_UNUSABLE},
    {"created_not_a_date", spec_of("admin", "adm-pass", [](token_spec &s) { s.created_text = "yesterday"; }),
     TOKEN_UNUSABLE},
};

class verdict_test : public username_token_test, public ::testing::WithParamInterface<verdict_case>
{};

// The verdict tells wrong credentials, which the throttle counts, from every
// other refusal, which it must not; a token taken twice is a replay the
// second time, whatever else is right about it.
TEST_P(verdict_test, verdict_says_why)
{
    const verdict_case &row = GetParam();
    replay_memory_ptr memory = replay_memory_new(16, 1);
    wsd_user_level level = WSD_USER_OPERATOR;
    EXPECT_EQ(verdict_at(row.spec, g_get_real_time(), memory.get(), &level), row.verdict);
    EXPECT_EQ(level, row.verdict == TOKEN_ACCEPTED ? WSD_USER_ADMINISTRATOR : WSD_USER_ANONYMOUS);
    if (row.verdict != TOKEN_ACCEPTED)
        return;
    token_spec again = row.spec;
    again.nonce_bytes = "fixed-nonce";
    g_autoptr(GDateTime) now = g_date_time_new_now_utc();
    g_autofree gchar *created = g_date_time_format(now, "%Y-%m-%dT%H:%M:%SZ");
    again.created_text = created;
    EXPECT_EQ(verdict_at(again, g_get_real_time(), memory.get(), &level), TOKEN_ACCEPTED);
    EXPECT_EQ(verdict_at(again, g_get_real_time(), memory.get(), &level), TOKEN_REPLAYED);
    EXPECT_EQ(level, WSD_USER_ANONYMOUS);
}

INSTANTIATE_TEST_SUITE_P(tokens, verdict_test, ::testing::ValuesIn(verdict_cases),
                         [](const ::testing::TestParamInfo<verdict_case> &info) { return info.param.name; });

// The digest does not cover the user name: a token captured from one user is
// just as good under another name with the same password, and must count as
// the replay it is.
TEST_F(username_token_test, token_replayed_under_another_name_is_refused)
{
    replay_memory_ptr memory = replay_memory_new(16, 1);
    const sent_token captured = token_at("twin-op", "twin-pass", t0);
    EXPECT_EQ(level_at(captured, t0, memory.get()), WSD_USER_OPERATOR);

    sent_token renamed = captured;
    renamed.username = "twin-admin";
    EXPECT_EQ(level_at(renamed, t0 + window / 2, memory.get()), WSD_USER_ANONYMOUS);
    EXPECT_EQ(level_at(token_at("twin-admin", "twin-pass", t0), t0, memory.get()), WSD_USER_ADMINISTRATOR);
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

class flood_test : public username_token_test, public ::testing::WithParamInterface<flood_case>
{};

// A flooder filling the memory keeps getting in and its tokens stay refused
// when sent again, whether still held or given up; the other account, which
// holds less, gives up nothing and may send tokens created where the flooder
// gave its up.
TEST_P(flood_test, flood_gives_up_only_the_flooders_tokens)
{
    const flood_case &row = GetParam();
    replay_memory_ptr memory = replay_memory_new(6, 1);
    const gint64 created = t0 + row.created_offset;
    std::vector<sent_token> others;
    for (int i = 0; i < 2; i++)
    {
        others.push_back(token_at(row.other, row.other_password, created + i * ms));
        EXPECT_EQ(level_at(others.back(), t0, memory.get()), row.other_level);
    }
    std::vector<sent_token> flood;
    for (int i = 0; i < 10; i++)
    {
        flood.push_back(token_at(row.flooder, row.flooder_password, created + i * ms));
        EXPECT_EQ(level_at(flood.back(), t0, memory.get()), row.flooder_level) << "flooding token " << i;
    }
    for (const sent_token &replayed : {flood.front(), flood[5], flood.back(), others.front(), others.back()})
        EXPECT_EQ(level_at(replayed, t0, memory.get()), WSD_USER_ANONYMOUS) << replayed.nonce;
    EXPECT_EQ(level_at(token_at(row.flooder, row.flooder_password, created + 2 * ms), t0, memory.get()),
              WSD_USER_ANONYMOUS);
    EXPECT_EQ(level_at(token_at(row.other, row.other_password, created + 2 * ms), t0, memory.get()), row.other_level);
}

INSTANTIATE_TEST_SUITE_P(floods, flood_test, ::testing::ValuesIn(flood_cases),
                         [](const ::testing::TestParamInfo<flood_case> &info) { return info.param.name; });

// A token whose digest does not match takes no room: a wrong password sent over
// and over fills nothing and raises no floor.
TEST_F(username_token_test, unproven_tokens_take_no_room)
{
    replay_memory_ptr memory = replay_memory_new(2, 1);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(level_at(token_at("admin", "wrong", t0 + i * ms), t0, memory.get()), WSD_USER_ANONYMOUS);
    EXPECT_EQ(replay_memory_held(memory.get(), "adm-pass"), 0u);
    EXPECT_EQ(replay_memory_held(memory.get(), "wrong"), 0u);
    EXPECT_EQ(level_at(token_at("admin", "adm-pass", t0), t0, memory.get()), WSD_USER_ADMINISTRATOR);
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
    replay_memory_ptr memory = replay_memory_new(64, 1);
    auto level = [&](gint64 now) {
        return level_at({"admin", "adm-pass", "nonce-" + std::to_string(g_random_int()), row.created}, now, memory.get());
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
