// Who a request's requester is when HTTP Digest and a UsernameToken come
// together, alone or not at all, and how a refusal is then answered at the
// HTTP level: real Authorization headers and real envelopes decoded by gSOAP.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "digest_client.h"
#include "http_digest.h"
#include "loaded_users.h"
#include "security.h"
#include "soap_request.h"
#include "wsd_host.h"

namespace {

const char users_file[] = "[alice]\nLevel=Administrator\nPassword=s3cret-Pa55\n"
                          "[bob]\nLevel=User\nPassword=bob-pass\n";
const char endpoint[] = "/onvif/services";
// Needs ACTUATE: alice may, bob may not.
const char action[] = "trp:SetReplayConfiguration";

using headers = std::vector<std::pair<std::string, std::string>>;

// An Authorization header answering a fresh challenge of the daemon's.
std::string digest_for(const char *user, const char *password)
{
    digest_client client;
    client.user = user;
    client.password = password;
    client.method = "POST";
    client.uri = endpoint;
    client.nonce = challenge_param(http_digest_challenges(g_get_monotonic_time(), false)[0], "nonce");
    return header_of(client);
}

token_spec token_for(const char *user, const char *password)
{
    token_spec spec;
    spec.username = user;
    spec.password = password;
    return spec;
}

struct outcome
{
    bool allowed;
    unsigned status; // after wsd_security_answer_headers, starting from the fault's 400
    headers added;
};

// Serves one request from client_address as the daemon does, up to the
// access check and the answer's headers.
outcome ask(const std::string &authorization, const token_spec &token, const char *client_address)
{
    soap_context_ptr soap = new_security_context();
    const wsd_http_credentials http = {"POST", endpoint, authorization.c_str(), client_address};
    EXPECT_EQ(receive_request(soap.get(), request_envelope(token), http), SOAP_OK);
    outcome result = {wssecurity_uh_allowed_access(soap.get(), action) != 0, 400, {}};
    wsd_security_answer_headers(soap.get(), &result.status, &result.added);
    return result;
}

std::vector<std::string> names_of(const headers &added)
{
    std::vector<std::string> names;
    for (const auto &header : added)
        names.push_back(header.first);
    return names;
}

struct credentials_case
{
    const char *name;
    std::string (*authorization)();
    token_spec (*token)();
    bool allowed;
    unsigned status;
    bool challenged; // the two WWW-Authenticate headers
};

std::string no_authorization()
{
    return "";
}

token_spec no_token()
{
    return token_spec{};
}

// "Digest ..." as "Digest,...".
std::string comma_after_scheme(std::string authorization)
{
    authorization.replace(0, 7, "Digest,");
    return authorization;
}

const credentials_case cases[] = {
    {"nothing", no_authorization, no_token, false, 401, true},
    {"basic_is_not_taken", [] { return std::string("Basic YWxpY2U6czNjcmV0LVBhNTU="); }, no_token, false, 401,
     true},
    {"digest", [] { return digest_for("alice", "s3cret-Pa55"); }, no_token, true, 400, false},
    {"digest_after_whitespace", [] { return " " + digest_for("alice", "s3cret-Pa55"); }, no_token, true, 400, false},
    {"digest_of_too_low_a_level", [] { return digest_for("bob", "bob-pass"); }, no_token, false, 400, false},
    {"digest_wrong_password", [] { return digest_for("alice", "wrong"); }, no_token, false, 401, true},
    {"digest_unknown_user", [] { return digest_for("carol", "s3cret-Pa55"); }, no_token, false, 401, true},
    {"token", no_authorization, [] { return token_for("alice", "s3cret-Pa55"); }, true, 400, false},
    {"token_wrong_password", no_authorization, [] { return token_for("alice", "wrong"); }, false, 400, false},
    {"both_same_user", [] { return digest_for("alice", "s3cret-Pa55"); },
     [] { return token_for("alice", "s3cret-Pa55"); }, true, 400, false},
    // Either alone would be let in at its own level; together they name two users.
    {"both_other_users", [] { return digest_for("bob", "bob-pass"); },
     [] { return token_for("alice", "s3cret-Pa55"); }, false, 400, false},
    {"both_token_failing", [] { return digest_for("alice", "s3cret-Pa55"); },
     [] { return token_for("alice", "wrong"); }, false, 400, false},
    // The HTTP credentials are checked first; a good token does not mend them.
    {"both_digest_failing", [] { return digest_for("alice", "wrong"); },
     [] { return token_for("alice", "s3cret-Pa55"); }, false, 401, true},
    // Malformed Digest credentials are failing ones, not none.
    {"both_digest_malformed", [] { return comma_after_scheme(digest_for("alice", "s3cret-Pa55")); },
     [] { return token_for("alice", "s3cret-Pa55"); }, false, 401, true},
};

class http_credentials_test : public users_loaded_test<users_file>,
                              public ::testing::WithParamInterface<credentials_case>
{
};

TEST_P(http_credentials_test, settle_the_requester_and_the_refusal)
{
    const credentials_case &c = GetParam();
    // An address of each case's own: failures of one case never slow another.
    const std::string address = std::string("2001:db8::") + std::to_string(&c - cases + 1);
    const outcome result = ask(c.authorization(), c.token(), address.c_str());
    EXPECT_EQ(result.allowed, c.allowed);
    EXPECT_EQ(result.status, c.status);
    if (c.challenged)
    {
        ASSERT_EQ(names_of(result.added), (std::vector<std::string>{"WWW-Authenticate", "WWW-Authenticate"}));
        EXPECT_NE(result.added[0].second.find("algorithm=SHA-256"), std::string::npos);
        EXPECT_NE(result.added[1].second.find("algorithm=MD5"), std::string::npos);
    }
    else
        EXPECT_TRUE(result.added.empty());
}

INSTANTIATE_TEST_SUITE_P(cases, http_credentials_test, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<credentials_case> &info) { return info.param.name; });

using login_throttle_in_requests_test = users_loaded_test<users_file>;

TEST_F(login_throttle_in_requests_test, slows_only_the_failing_address_and_never_what_needs_no_login)
{
    const char *failing = "198.51.100.7";
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(ask(digest_for("alice", "wrong"), no_token(), failing).status, 401u);
    // The sixth failure starts the wait: even right credentials wait it out.
    ask(digest_for("alice", "wrong"), no_token(), failing);
    const outcome throttled = ask(digest_for("alice", "s3cret-Pa55"), no_token(), failing);
    EXPECT_FALSE(throttled.allowed);
    EXPECT_EQ(throttled.status, 429u);
    ASSERT_EQ(names_of(throttled.added), std::vector<std::string>{"Retry-After"});
    EXPECT_EQ(throttled.added[0].second, "1");

    EXPECT_TRUE(ask(digest_for("alice", "s3cret-Pa55"), no_token(), "198.51.100.8").allowed);

    // What needs no credentials is served to the waiting address all the same.
    soap_context_ptr soap = new_security_context();
    const std::string authorization = digest_for("alice", "s3cret-Pa55");
    const wsd_http_credentials http = {"POST", endpoint, authorization.c_str(), failing};
    ASSERT_EQ(receive_request(soap.get(), request_envelope(no_token()), http), SOAP_OK);
    EXPECT_NE(wssecurity_uh_allowed_access(soap.get(), "trp:GetServiceCapabilities"), 0);
}

// Refusals that say nothing about the password never slow an address down:
// dozens of replayed tokens, stale and future ones, unusable ones and
// malformed Digest headers, and then right Digest credentials from the same
// address get in. Wrong passwords, one after another, still do.
TEST_F(login_throttle_in_requests_test, only_wrong_credentials_slow_an_address)
{
    const char *busy = "198.51.100.20";
    token_spec replayed = token_for("alice", "s3cret-Pa55");
    replayed.nonce_bytes = "the-same-nonce";
    g_autoptr(GDateTime) now = g_date_time_new_now_utc();
    g_autofree gchar *created = g_date_time_format(now, "%Y-%m-%dT%H:%M:%SZ");
    replayed.created_text = created;
    EXPECT_TRUE(ask("", replayed, busy).allowed);
    for (int i = 0; i < 60; i++)
        EXPECT_EQ(ask("", replayed, busy).status, 400u) << "replay " << i;

    token_spec stale = token_for("alice", "wrong");
    stale.created_offset_seconds = -400;
    token_spec ahead = token_for("alice", "s3cret-Pa55");
    ahead.created_offset_seconds = 400;
    token_spec text = token_for("alice", "wrong");
    text.kind = password_kind::text;
    for (int i = 0; i < 10; i++)
        for (const token_spec &refused : {stale, ahead, text})
            EXPECT_EQ(ask("", refused, busy).status, 400u);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(ask("Digest username=\"alice\", broken", no_token(), busy).status, 401u);

    const outcome good = ask(digest_for("alice", "s3cret-Pa55"), no_token(), busy);
    EXPECT_TRUE(good.allowed);
    EXPECT_EQ(good.status, 400u);

    for (int i = 0; i < 6; i++)
        ask("", token_for("alice", "wrong"), busy);
    EXPECT_EQ(ask(digest_for("alice", "s3cret-Pa55"), no_token(), busy).status, 429u);
}

// A token naming another user than good HTTP credentials is refused without
// being checked, so it cannot try that user's password: however many come,
// nothing counts as a failure.
TEST_F(login_throttle_in_requests_test, token_of_another_user_beside_digest_is_not_tried)
{
    const char *address = "198.51.100.30";
    for (int i = 0; i < 30; i++)
        EXPECT_FALSE(ask(digest_for("alice", "s3cret-Pa55"), token_for("bob", "guess"), address).allowed);
    EXPECT_TRUE(ask(digest_for("alice", "s3cret-Pa55"), no_token(), address).allowed);
    // Bob's own account took no failures either: a new address of his is not
    // turned away (400: his level may not, rather than 429).
    EXPECT_EQ(ask("", token_for("bob", "bob-pass"), "198.51.100.31").status, 400u);
}

} // namespace
