// The access check as the plug-in's handlers call it: real envelopes with real
// UsernameTokens, decoded by a real gSOAP context.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loaded_users.h"
#include "security.h"
#include "soap_request.h"
#include "username_token.h"
#include "wsd_host.h"

namespace {

// One account for each level above anonymous, plus a second one at User level. The passwords
// differ, so one account's password serves as a wrong one for another, as in the wrong_password
// row.
const char users_file[] = "[admin]\nLevel=Administrator\nPassword=adm-pass\n"
                          "[operator]\nLevel=Operator\nPassword=op-pass\n"
                          "[viewer]\nLevel=User\nPassword=view-pass\n"
                          // Sends many tokens to the process's memory; no other test uses it.
                          "[flooder]\nLevel=User\nPassword=flood-pass\n";

struct action_rights
{
    const char *action;
    // Indexed by wsd_user_level: anonymous, user, operator, administrator.
    bool allowed[4];
};

// The last two rows are refused even to an administrator: a name that is not a known action, and a
// real one without its trp: prefix, so the whole prefixed name has to match.
const action_rights actions[] = {
    {"trp:GetServiceCapabilities", {true, true, true, true}},
    {"trp:GetReplayUri", {false, true, true, true}},
    {"trp:GetReplayConfiguration", {false, true, true, true}},
    {"trp:SetReplayConfiguration", {false, false, true, true}},
    {"trp:DeleteEverything", {false, false, false, false}},
    {"GetReplayUri", {false, false, false, false}},
};

// change runs after the name and password are set, so it can override them as well as the
// defaults. An empty change tests false and is skipped; calling it would throw
// std::bad_function_call.
token_spec token(const char *username, const char *password, const std::function<void(token_spec &)> &change = {})
{
    token_spec spec;
    spec.username = username;
    spec.password = password;
    if (change)
        change(spec);
    return spec;
}

struct access_case
{
    // Becomes the last part of the gtest name, so it must be unique and hold just letters, digits
    // and underscores.
    const char *name;
    token_spec spec;
    wsd_user_level level;
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it the output
// would show the struct's raw bytes.
void PrintTo(const access_case &row, std::ostream *out)
{
    *out << row.name;
}

// Each refused row spoils one thing in a token that would otherwise pass. The Created rows place
// the tolerated clock difference between 4 and 6 minutes on both sides: 240 s off is accepted and
// 360 s off refused.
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

using security_test = users_loaded_test<users_file>;

class access_table_test : public security_test, public ::testing::WithParamInterface<access_case>
{
};

// Each action gets a request of its own: a token's nonce is good for one request.
TEST_P(access_table_test, level_decides_every_action)
{
    const access_case &row = GetParam();
    soap_context_ptr soap = new_security_context();
    for (const action_rights &rights : actions)
    {
        SCOPED_TRACE(rights.action);
        ASSERT_EQ(receive_request(soap.get(), request_envelope(row.spec)), SOAP_OK);
        EXPECT_EQ(wsd_security_requester_level(soap.get()), row.level);
        // The level doubles as the column index: an operator asking for trp:SetReplayConfiguration
        // reads allowed[2], which is true, and a viewer reads allowed[1], false. The level was
        // already asked for above, so this is the second use of the same token within the request.
        EXPECT_EQ(wssecurity_uh_allowed_access(soap.get(), rights.action) != 0, rights.allowed[row.level]);
    }
    EXPECT_EQ(wssecurity_uh_allowed_access(soap.get(), NULL), 0);
}

INSTANTIATE_TEST_SUITE_P(tokens, access_table_test, ::testing::ValuesIn(access_cases),
                         [](const ::testing::TestParamInfo<access_case> &info) { return info.param.name; });

TEST_F(security_test, replayed_token_counts_as_anonymous)
{
    std::string envelope = request_envelope(token("operator", "op-pass"));
    soap_context_ptr first = new_security_context();
    ASSERT_EQ(receive_request(first.get(), envelope), SOAP_OK);
    EXPECT_NE(wssecurity_uh_allowed_access(first.get(), "trp:SetReplayConfiguration"), 0);

    // A context of its own shows that used tokens are remembered for the process and not for the
    // context they came in on.
    soap_context_ptr second = new_security_context();
    ASSERT_EQ(receive_request(second.get(), envelope), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(second.get()), WSD_USER_ANONYMOUS);
    EXPECT_EQ(wssecurity_uh_allowed_access(second.get(), "trp:SetReplayConfiguration"), 0);
    // A replay does not fail the request, it just takes the level away, so an action open to
    // anonymous requesters still works.
    EXPECT_NE(wssecurity_uh_allowed_access(second.get(), "trp:GetServiceCapabilities"), 0);
}

// A correct digest over a new Created is a new token, which only the
// password's owner can make; the one it was made from stays used up.
TEST_F(security_test, nonce_reused_with_new_created_is_a_new_token)
{
    const std::string nonce = "reused-" + std::to_string(g_random_int());
    const std::string earlier = request_envelope(token("admin", "adm-pass", [&](token_spec &s) {
        s.nonce_bytes = nonce;
        // Without the shift both tokens could carry the same Created second and be one and the
        // same token.
        s.created_offset_seconds = -30;
    }));
    const std::string later = request_envelope(token("admin", "adm-pass", [&](token_spec &s) { s.nonce_bytes = nonce; }));

    soap_context_ptr soap = new_security_context();
    ASSERT_EQ(receive_request(soap.get(), earlier), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_ADMINISTRATOR);
    ASSERT_EQ(receive_request(soap.get(), later), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_ADMINISTRATOR);
    // By now both tokens are used, and taking the later one must not have made the server forget
    // the earlier.
    for (const std::string &replayed : {earlier, later})
    {
        ASSERT_EQ(receive_request(soap.get(), replayed), SOAP_OK);
        EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_ANONYMOUS);
    }
}

// The check may be asked again during one request without using up the nonce twice.
TEST_F(security_test, repeated_check_within_a_request_keeps_the_level)
{
    soap_context_ptr soap = new_security_context();
    ASSERT_EQ(receive_request(soap.get(), request_envelope(token("viewer", "view-pass"))), SOAP_OK);
    EXPECT_NE(wssecurity_uh_allowed_access(soap.get(), "trp:GetReplayUri"), 0);
    // Were the token verified again here, its nonce would already be used and the viewer would
    // drop to anonymous, who may not do this.
    EXPECT_NE(wssecurity_uh_allowed_access(soap.get(), "trp:GetReplayConfiguration"), 0);
    EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_USER);
}

// A worker's context serves request after request: one request's level must not
// carry over to the next.
TEST_F(security_test, next_request_on_the_context_is_judged_afresh)
{
    soap_context_ptr soap = new_security_context();
    ASSERT_EQ(receive_request(soap.get(), request_envelope(token("admin", "adm-pass"))), SOAP_OK);
    // Must be an assertion that stops the test: the anonymous result below proves nothing unless a
    // higher level was there to carry over.
    ASSERT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_ADMINISTRATOR);
    ASSERT_EQ(receive_request(soap.get(), request_envelope(token_spec{})), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_ANONYMOUS);
    EXPECT_EQ(wssecurity_uh_allowed_access(soap.get(), "trp:GetReplayUri"), 0);
}

TEST_F(security_test, copied_context_verifies_tokens)
{
    soap_context_ptr original = new_security_context();
    // soap_copy also copies the registered plug-ins, so the copy has to come out able to verify
    // tokens by itself.
    soap_context_ptr copy(soap_copy(original.get()));
    ASSERT_TRUE(copy);
    ASSERT_EQ(receive_request(copy.get(), request_envelope(token("operator", "op-pass"))), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(copy.get()), WSD_USER_OPERATOR);
    // The original received no request, so a level here would mean the two contexts share their
    // state.
    EXPECT_EQ(wsd_security_requester_level(original.get()), WSD_USER_ANONYMOUS);
}

TEST_F(security_test, context_without_attach_is_anonymous)
{
    // A bare gSOAP context without what new_security_context sets up: the token is right, yet with
    // nothing there to verify it the requester must stay anonymous.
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
            // A gSOAP context must not be used by two threads at once, so each worker has its own;
            // what they compete for is the process's record of used tokens.
            soap_context_ptr soap = new_security_context();
            if (receive_request(soap.get(), envelope) == SOAP_OK)
                decoded++;
            if (wssecurity_uh_allowed_access(soap.get(), "trp:SetReplayConfiguration") != 0)
                admitted++;
        });
    }
    // The workers hold references to the locals above, so they must have ended before the counts
    // are read and the locals go.
    for (std::thread &worker : workers)
        worker.join();
    // With eight decoded requests, the seven that were not admitted were turned down by the access
    // check and not by a decoding error.
    EXPECT_EQ(decoded.load(), 8);
    EXPECT_EQ(admitted.load(), 1);
}

// Floods the process's own memory: GetServiceCapabilities requests, each with
// a new valid token from a User-level account, Created to the second as most
// clients send it. Every one of them gets in, and so do the other accounts
// after them. (What happens when the memory is full is shown with a small one
// in replay_memory_test.cpp.)
TEST_F(security_test, one_account_sending_fast_keeps_others_in)
{
    const size_t count = 5000;
    soap_context_ptr soap = new_security_context();
    size_t admitted = 0;
    for (size_t i = 0; i < count; i++)
    {
        // request_envelope makes a new nonce on each call, so none of these counts as a replay.
        ASSERT_EQ(receive_request(soap.get(), request_envelope(token("flooder", "flood-pass"))), SOAP_OK);
        if (wsd_security_requester_level(soap.get()) == WSD_USER_USER)
            admitted++;
    }
    EXPECT_EQ(admitted, count);

    ASSERT_EQ(receive_request(soap.get(), request_envelope(token("admin", "adm-pass"))), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_ADMINISTRATOR);
    EXPECT_NE(wssecurity_uh_allowed_access(soap.get(), "trp:SetReplayConfiguration"), 0);
    ASSERT_EQ(receive_request(soap.get(), request_envelope(token("viewer", "view-pass"))), SOAP_OK);
    EXPECT_EQ(wsd_security_requester_level(soap.get()), WSD_USER_USER);
}

} // namespace
