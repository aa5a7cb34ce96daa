// The access check as the plug-in's handlers call it: real envelopes with real
// UsernameTokens, decoded by a real gSOAP context.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "security.h"
#include "soap_request.h"
#include "temp_dir.h"
#include "username_token.h"
#include "wsd_host.h"
#include "wsseapi.h"

namespace {

// One account stands for each level above anonymous, and the passwords differ, so giving admin the
// operator's password makes a wrong_password case out of a password that is valid elsewhere.
const char users_file[] = "[admin]\nLevel=Administrator\nPassword=adm-pass\n"
                          "[operator]\nLevel=Operator\nPassword=op-pass\n"
                          "[viewer]\nLevel=User\nPassword=view-pass\n"
                          // Fills its share of the process's cache; no other test uses it.
                          "[flooder]\nLevel=User\nPassword=flood-pass\n";

// The rights one action is expected to grant, kept apart from the tokens so that every token case
// is tried against every action.
struct action_rights
{
    const char *action;
    // Indexed by wsd_user_level: anonymous, user, operator, administrator.
    bool allowed[4];
};

// The last two rows expect a refusal even for an administrator: an action outside the known set,
// and a known one without its trp: prefix, so a lookup that ignored the prefix would fail here.
const action_rights actions[] = {
    {"trp:GetServiceCapabilities", {true, true, true, true}},
    {"trp:GetReplayUri", {false, true, true, true}},
    {"trp:GetReplayConfiguration", {false, true, true, true}},
    {"trp:SetReplayConfiguration", {false, false, true, true}},
    {"trp:DeleteEverything", {false, false, false, false}},
    {"GetReplayUri", {false, false, false, false}},
};

// change runs last, over the filled-in username and password, so a row states just its departure
// from a good token. The test for an empty change is needed because calling an empty std::function
// throws.
token_spec token(const char *username, const char *password, const std::function<void(token_spec &)> &change = {})
{
    token_spec spec;
    spec.username = username;
    spec.password = password;
    if (change)
        change(spec);
    return spec;
}

// name also becomes the last part of the test's name, so it must be unique and hold nothing but
// letters, digits and underscores, as gtest requires. level is the level the token should earn,
// not the one it claims.
struct access_case
{
    const char *name;
    token_spec spec;
    wsd_user_level level;
};

// gtest finds this by argument-dependent lookup; without it a failing row would be printed as raw
// bytes.
void PrintTo(const access_case &row, std::ostream *out)
{
    *out << row.name;
}

// A refused token expects the same level as no token at all. The time limit is bracketed from both
// sides: 240 seconds off is accepted and 360 is not, before or after now, which leaves a minute of
// slack for a slow run.
const std::vector<access_case> access_cases = {
    {"administrator", token("admin", "adm-pass"), WSD_USER_ADMINISTRATOR},
    {"operator", token("operator", "op-pass"), WSD_USER_OPERATOR},
    {"user", token("viewer", "view-pass"), WSD_USER_USER},
    {"no_token", token_spec{}, WSD_USER_ANONYMOUS},
    {"hex_nonce", token("admin", "adm-pass", [](token_spec &s) { s.nonce = nonce_kind::hex; }),
     WSD_USER_ADMINISTRATOR},
    {"created_4_minutes_ago", token("admin", "adm-pass", [](token_spec &s) { s.created_offset_seconds = -240; }),
     WSD_USER_ADMINISTRATOR},
    {"created_4_minutes_ahead", token("admin", "adm-pass", [](token_spec &s) { s.created_offset_seconds = 240; }),
     WSD_USER_ADMINISTRATOR},
    {"wrong_password", token("admin", "op-pass"), WSD_USER_ANONYMOUS},
    {"created_6_minutes_ago", token("admin", "adm-pass", [](token_spec &s) { s.created_offset_seconds = -360; }),
     WSD_USER_ANONYMOUS},
    {"created_6_minutes_ahead", token("admin", "adm-pass", [](token_spec &s) { s.created_offset_seconds = 360; }),
     WSD_USER_ANONYMOUS},
    {"missing_nonce", token("admin", "adm-pass", [](token_spec &s) { s.nonce = nonce_kind::absent; }),
     WSD_USER_ANONYMOUS},
    {"missing_created", token("admin", "adm-pass", [](token_spec &s) { s.created = false; }), WSD_USER_ANONYMOUS},
    {"unparsable_created", token("admin", "adm-pass", [](token_spec &s) { s.created_text = "yesterday"; }),
     WSD_USER_ANONYMOUS},
    {"unknown_user", token("mallory", "adm-pass"), WSD_USER_ANONYMOUS},
    {"password_text", token("admin", "adm-pass", [](token_spec &s) { s.kind = password_kind::text; }),
     WSD_USER_ANONYMOUS},
    {"password_without_type", token("admin", "adm-pass", [](token_spec &s) { s.kind = password_kind::untyped; }),
     WSD_USER_ANONYMOUS},
};

class security_test : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        dir = new temp_dir();
        g_autoptr(GError) error = NULL;
        ASSERT_TRUE(wsd_security_load_users(dir->write_file("users", users_file, 0600).c_str(), &error))
            << error->message;
    }

    static void TearDownTestSuite()
    {
        wsd_security_clear_users();
        delete dir;
        dir = NULL;
    }

    static temp_dir *dir;
};

temp_dir *security_test::dir = NULL;

// The parameter comes through WithParamInterface because the users fixture is already a
// ::testing::Test; TestWithParam would add a second such base.
class access_table_test : public security_test, public ::testing::WithParamInterface<access_case>
{
};

// Each action gets a request of its own: a token's nonce is good for one request.
TEST_P(access_table_test, level_decides_every_action)
{
    const access_case &row = GetParam();
    // One context serves all six requests of the loop, so each row also relies on every request
    // being judged anew.
    soap_context_ptr soap = new_security_context();
    for (const action_rights &rights : actions)
    {
        SCOPED_TRACE(rights.action);
        // The envelope has to be built inside the loop: one made before it would be accepted for
        // the first action and count as a replay for the other five. ASSERT stops here because the
        // checks below would otherwise judge a request that was not received.
        ASSERT_EQ(receive_request(soap.get(), request_envelope(row.spec)), SOAP_OK);
        EXPECT_EQ(wsd_security_requester_level(soap.get()), row.level);
        // The index is the expected level, so a wrong level cannot pick its own matching rights.
        // wrong_password, at anonymous, reads the first column and finds true for
        // GetServiceCapabilities alone.
        EXPECT_EQ(wssecurity_uh_allowed_access(soap.get(), rights.action) != 0, rights.allowed[row.level]);
    }
    // Asked within the last request of the loop, so in the administrator rows it is an
    // administrator who is refused a NULL action.
    EXPECT_EQ(wssecurity_uh_allowed_access(soap.get(), NULL), 0);
}

// The names come from the rows, giving tests such as
// tokens/access_table_test.level_decides_every_action/hex_nonce instead of numbered ones.
INSTANTIATE_TEST_SUITE_P(tokens, access_table_test, ::testing::ValuesIn(access_cases),
                         [](const ::testing::TestParamInfo<access_case> &info) { return info.param.name; });

TEST_F(security_test, replayed_token_counts_as_anonymous)
{
    // Built once and sent twice, so nonce, Created and digest are identical in both requests.
    std::string envelope = request_envelope(token("operator", "op-pass"));
    soap_context_ptr first = new_security_context();
    ASSERT_EQ(receive_request(first.get(), envelope), SOAP_OK);
    EXPECT_NE(wssecurity_uh_allowed_access(first.get(), "trp:SetReplayConfiguration"), 0);

    // A new context knows nothing of the first request, so the replay can be caught only by a
    // memory that contexts share.
    soap_context_ptr second = new_security_context();
    ASSERT_EQ(receive_request(second.get(), envelope), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(second.get()), WSD_USER_ANONYMOUS);
    EXPECT_EQ(wssecurity_uh_allowed_access(second.get(), "trp:SetReplayConfiguration"), 0);
    // A replay does not fail the request; it loses its level and keeps what an anonymous requester
    // may do.
    EXPECT_NE(wssecurity_uh_allowed_access(second.get(), "trp:GetServiceCapabilities"), 0);
}

// A correct digest over a new Created does not make a used nonce new again.
TEST_F(security_test, nonce_reused_with_new_created_counts_as_anonymous)
{
    const std::string nonce = "reused-" + std::to_string(g_random_int());
    token_spec earlier = token("admin", "adm-pass", [&](token_spec &s) {
        s.nonce_bytes = nonce;
        s.created_offset_seconds = -30;
    });
    token_spec later = token("admin", "adm-pass", [&](token_spec &s) { s.nonce_bytes = nonce; });

    soap_context_ptr soap = new_security_context();
    ASSERT_EQ(receive_request(soap.get(), request_envelope(earlier)), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_ADMINISTRATOR);
    ASSERT_EQ(receive_request(soap.get(), request_envelope(later)), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_ANONYMOUS);
}

// The check may be asked again during one request without using up the nonce twice.
TEST_F(security_test, repeated_check_within_a_request_keeps_the_level)
{
    soap_context_ptr soap = new_security_context();
    ASSERT_EQ(receive_request(soap.get(), request_envelope(token("viewer", "view-pass"))), SOAP_OK);
    // If each question verified the token again, the second would find the nonce used by the first
    // and treat the viewer as anonymous.
    EXPECT_NE(wssecurity_uh_allowed_access(soap.get(), "trp:GetReplayUri"), 0);
    EXPECT_NE(wssecurity_uh_allowed_access(soap.get(), "trp:GetReplayConfiguration"), 0);
    EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_USER);
}

// A worker's context serves request after request: one request's level must not
// carry over to the next.
TEST_F(security_test, next_request_on_the_context_is_judged_afresh)
{
    soap_context_ptr soap = new_security_context();
    ASSERT_EQ(receive_request(soap.get(), request_envelope(token("admin", "adm-pass"))), SOAP_OK);
    // Without a proven administrator level here, the anonymous result below would show nothing
    // about carrying over.
    ASSERT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_ADMINISTRATOR);
    ASSERT_EQ(receive_request(soap.get(), request_envelope(token_spec{})), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_ANONYMOUS);
    EXPECT_EQ(wssecurity_uh_allowed_access(soap.get(), "trp:GetReplayUri"), 0);
}

TEST_F(security_test, copied_context_verifies_tokens)
{
    soap_context_ptr original = new_security_context();
    // The check depends on what new_security_context set up, so the copy must bring that along.
    // The pointer owns the copy, and soap_copy returns NULL when it fails.
    soap_context_ptr copy(soap_copy(original.get()));
    ASSERT_TRUE(copy);
    ASSERT_EQ(receive_request(copy.get(), request_envelope(token("operator", "op-pass"))), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(copy.get()), WSD_USER_OPERATOR);
    // The original received no request: it answers anonymous, and the copy's level has not leaked
    // back into it.
    EXPECT_EQ(wsd_security_requester_level(original.get()), WSD_USER_ANONYMOUS);
}

TEST_F(security_test, context_without_attach_is_anonymous)
{
    // A bare context, without the set-up of new_security_context. The valid administrator token
    // still decodes, yet with nothing to verify it the requester gets no rights.
    soap_context_ptr soap(soap_new1(SOAP_XML_TREE));
    ASSERT_EQ(receive_request(soap.get(), request_envelope(token("admin", "adm-pass"))), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_ANONYMOUS);
    EXPECT_EQ(wssecurity_uh_allowed_access(soap.get(), "trp:GetReplayUri"), 0);
}

// Workers racing with one token: whatever the interleaving, exactly one wins.
TEST_F(security_test, concurrent_replays_admit_exactly_one)
{
    const std::string envelope = request_envelope(token("admin", "adm-pass"));
    std::atomic<int> admitted{0};
    std::atomic<int> decoded{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; i++)
    {
        workers.emplace_back([&] {
            // Each thread needs its own context, since a gSOAP context must not be used by two
            // threads at once; what they share is the envelope and the process's memory of tokens.
            soap_context_ptr soap = new_security_context();
            // Counted rather than asserted, because an ASSERT in a worker would leave just the
            // lambda and not the test.
            if (receive_request(soap.get(), envelope) == SOAP_OK)
                decoded++;
            if (wssecurity_uh_allowed_access(soap.get(), "trp:SetReplayConfiguration") != 0)
                admitted++;
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    // All eight must have decoded, or a single admission could mean that fewer than eight took
    // part in the race.
    EXPECT_EQ(decoded.load(), 8);
    EXPECT_EQ(admitted.load(), 1);
}

// Floods the process's own cache as the review's reproduction did: GetServiceCapabilities
// requests, each with a new valid token from a User-level account, as many as its
// share holds. Every one of them gets in, and so do the other accounts after them.
// (That the flooder's next token is refused depends on the clock and is shown
// with an injected one below.)
TEST_F(security_test, one_user_filling_its_nonce_share_keeps_others_in)
{
    const size_t share = nonce_cache_process()->per_user_capacity;
    soap_context_ptr soap = new_security_context();
    size_t admitted = 0;
    for (size_t i = 0; i < share; i++)
    {
        ASSERT_EQ(receive_request(soap.get(), request_envelope(token("flooder", "flood-pass"))), SOAP_OK);
        if (wsd_security_requester_level(soap.get()) == WSD_USER_USER)
            admitted++;
    }
    EXPECT_EQ(admitted, share);

    ASSERT_EQ(receive_request(soap.get(), request_envelope(token("admin", "adm-pass"))), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_ADMINISTRATOR);
    EXPECT_NE(wssecurity_uh_allowed_access(soap.get(), "trp:SetReplayConfiguration"), 0);
    ASSERT_EQ(receive_request(soap.get(), request_envelope(token("viewer", "view-pass"))), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_USER);
}

// From here on tokens are judged against a cache and a clock of the test's own.
// 2030-01-01T00:00:00Z.
constexpr gint64 t0 = (gint64)1893456000 * G_USEC_PER_SEC;
constexpr gint64 window = (gint64)300 * G_USEC_PER_SEC;

std::string created_text_at(gint64 time_us)
{
    g_autoptr(GDateTime) time = g_date_time_new_from_unix_utc(time_us / G_USEC_PER_SEC);
    g_autofree gchar *text = g_date_time_format(time, "%Y-%m-%dT%H:%M:%SZ");
    return text;
}

// A fresh-nonce token from username created at created_us.
token_spec token_created_at(const char *username, const char *password, gint64 created_us,
                            std::string *created_storage)
{
    *created_storage = created_text_at(created_us);
    const char *created = created_storage->c_str();
    return token(username, password, [&](token_spec &s) { s.created_text = created; });
}

// The level username_token_level gives spec's token, as a request carries it, at now.
wsd_user_level level_at(const token_spec &spec, gint64 now, nonce_cache &cache)
{
    soap_context_ptr soap(soap_new1(SOAP_XML_TREE));
    EXPECT_EQ(receive_request(soap.get(), request_envelope(spec)), SOAP_OK);
    return username_token_level(soap_wsse_UsernameToken(soap.get(), NULL), now, &cache);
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
    // Of the flooding tokens' Created from the clock: up to the window ahead
    // makes each entry live for twice the window.
    gint64 created_offset;
};

void PrintTo(const flood_case &row, std::ostream *out)
{
    *out << row.name;
}

const flood_case flood_cases[] = {
    {"user_floods_administrator_gets_in", "viewer", "view-pass", WSD_USER_USER, "admin", "adm-pass",
     WSD_USER_ADMINISTRATOR, 0},
    {"user_floods_from_the_future", "viewer", "view-pass", WSD_USER_USER, "admin", "adm-pass",
     WSD_USER_ADMINISTRATOR, window},
    {"user_floods_from_the_past", "viewer", "view-pass", WSD_USER_USER, "operator", "op-pass", WSD_USER_OPERATOR,
     -window},
    {"administrator_floods_user_gets_in", "admin", "adm-pass", WSD_USER_ADMINISTRATOR, "viewer", "view-pass",
     WSD_USER_USER, window},
};

class nonce_share_test : public security_test, public ::testing::WithParamInterface<flood_case>
{
};

TEST_P(nonce_share_test, full_share_locks_out_only_its_own_user_until_it_expires)
{
    const flood_case &row = GetParam();
    const size_t share = 4;
    nonce_cache cache(share);
    const gint64 created = t0 + row.created_offset;
    std::string text;

    for (size_t i = 0; i < share; i++)
    {
        token_spec spec = token_created_at(row.flooder, row.flooder_password, created, &text);
        EXPECT_EQ(level_at(spec, t0, cache), row.flooder_level) << "flooding token " << i;
    }

    // The flooder's next new nonce finds its share full; everyone else's does not.
    EXPECT_EQ(level_at(token_created_at(row.flooder, row.flooder_password, t0, &text), t0, cache),
              WSD_USER_ANONYMOUS);
    EXPECT_EQ(level_at(token_created_at(row.other, row.other_password, t0, &text), t0, cache), row.other_level);
    EXPECT_EQ(level_at(token_created_at(row.other, row.other_password, t0, &text), t0, cache), row.other_level);

    // Still full at the instant the flooding entries expire...
    const gint64 expiry = created + window;
    EXPECT_EQ(level_at(token_created_at(row.flooder, row.flooder_password, expiry, &text), expiry, cache),
              WSD_USER_ANONYMOUS);
    // ...and the flooder is back just after.
    EXPECT_EQ(level_at(token_created_at(row.flooder, row.flooder_password, expiry, &text), expiry + 1, cache),
              row.flooder_level);
}

INSTANTIATE_TEST_SUITE_P(floods, nonce_share_test, ::testing::ValuesIn(flood_cases),
                         [](const ::testing::TestParamInfo<flood_case> &info) { return info.param.name; });

// The same nonce from two users: each user's digest covers that user's own
// password, so both are accepted, and each is then a replay for its own user only.
TEST_F(security_test, same_nonce_from_two_users_admits_each_once)
{
    nonce_cache cache(16);
    std::string text = created_text_at(t0);
    auto with_nonce = [&](const char *username, const char *password) {
        return token(username, password, [&](token_spec &s) {
            s.nonce_bytes = "one nonce for two";
            s.created_text = text.c_str();
        });
    };

    EXPECT_EQ(level_at(with_nonce("admin", "adm-pass"), t0, cache), WSD_USER_ADMINISTRATOR);
    EXPECT_EQ(level_at(with_nonce("viewer", "view-pass"), t0, cache), WSD_USER_USER);
    EXPECT_EQ(level_at(with_nonce("admin", "adm-pass"), t0 + 1, cache), WSD_USER_ANONYMOUS);
    EXPECT_EQ(level_at(with_nonce("viewer", "view-pass"), t0 + 1, cache), WSD_USER_ANONYMOUS);
    // One user's token does not pass as another's, nonce or not.
    EXPECT_EQ(level_at(with_nonce("operator", "view-pass"), t0 + 1, cache), WSD_USER_ANONYMOUS);
}

// A token whose digest does not match takes no room: a wrong password sent over
// and over does not fill the named user's share.
TEST_F(security_test, unproven_tokens_take_no_nonce_room)
{
    nonce_cache cache(2);
    std::string text;
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(level_at(token_created_at("admin", "wrong", t0, &text), t0, cache), WSD_USER_ANONYMOUS);
    EXPECT_TRUE(cache.shares.empty());
    EXPECT_TRUE(cache.by_expiry.empty());
    EXPECT_EQ(level_at(token_created_at("admin", "adm-pass", t0, &text), t0, cache), WSD_USER_ADMINISTRATOR);
}

} // namespace
