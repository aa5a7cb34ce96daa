// What rtspd's login throttle takes a Digest login for: which credentials a
// request carries, which refusals are wrong credentials, and whose address
// a tunnelled request is.
#include <gtest/gtest.h>

#include <gst/rtsp/gstrtspdefs.h>

#include <vector>

#include "digest_attempt.h"
#include "tunnel_client_address.h"

namespace {

// These three values go both into the header text the tests write and into the response
// attempt_with computes, so the two sides describe the same login.
constexpr const char uri[] = "rtsp://127.0.0.1:8554/onvif-media/record/play.zel?onvifreplayid=Recording-1";
constexpr const char realm[] = "GStreamer RTSP Server";
// The first row of FindsTheNonceOfTheChallenge spells this value out inside its header text, so
// the two have to change together.
constexpr const char nonce[] = "0a1b2c3d4e5f6789";

// Owns one message for the length of a scope. The destructor also runs when a failed ASSERT
// returns early from a test, so the message is released on that path too.
struct message_holder
{
    GstRTSPMessage *message = nullptr;
    ~message_holder()
    {
        gst_rtsp_message_free(message);
    }
};

// Builds a DESCRIBE request with one Authorization header per value, in the order given, and hands
// back what digest_attempt_read says of it. The request is freed on return, so callers rely on the
// fields of attempt not pointing into it.
digest_presence read_authorizations(const std::vector<const char *> &values, digest_attempt *attempt)
{
    message_holder request;
    EXPECT_EQ(gst_rtsp_message_new_request(&request.message, GST_RTSP_DESCRIBE, uri), GST_RTSP_OK);
    for (const char *value : values)
        gst_rtsp_message_add_header(request.message, GST_RTSP_HDR_AUTHORIZATION, value);
    return digest_attempt_read(request.message, attempt);
}

TEST(DigestAttempt, ReadsTheFirstCompleteDigestCredentials)
{
    // Must outlive the table below, whose rows keep the pointers c_str() returns.
    const std::string complete = std::string("Digest username=\"viewer\", realm=\"") + realm + "\", nonce=\"" + nonce +
                                 "\", uri=\"" + uri + "\", response=\"00ff\"";
    struct
    {
        const char *what;
        std::vector<const char *> headers;
        digest_presence presence;
        // Incomplete credentials still report the user they name: without a response the row
        // expects "viewer". When complete ones follow, the user comes from those, so "other" gives
        // way to "viewer".
        std::string user;
    } const cases[] = {
        {"none", {}, digest_presence::none, ""},
        {"Basic only", {"Basic dmlld2VyOnNlY3JldA=="}, digest_presence::none, ""},
        {"complete", {complete.c_str()}, digest_presence::complete, "viewer"},
        {"no response", {"Digest username=\"viewer\", realm=\"r\", nonce=\"n\", uri=\"u\""},
         digest_presence::incomplete, "viewer"},
        {"no user", {"Digest realm=\"r\", nonce=\"n\", uri=\"u\", response=\"x\""}, digest_presence::incomplete, ""},
        {"bare scheme", {"Digest"}, digest_presence::incomplete, ""},
        {"complete after an incomplete one",
         {"Digest username=\"other\"", complete.c_str()}, digest_presence::complete, "viewer"},
        {"complete after Basic", {"Basic dmlld2VyOnNlY3JldA==", complete.c_str()}, digest_presence::complete,
         "viewer"},
    };
    for (const auto &each : cases)
    {
        // A fresh attempt per row, so that a user left from an earlier row cannot satisfy or spoil
        // the check.
        digest_attempt attempt;
        EXPECT_EQ(read_authorizations(each.headers, &attempt), each.presence) << each.what;
        EXPECT_EQ(attempt.user, each.user) << each.what;
    }

    // The table compares just the user; the remaining fields are checked here, against the same
    // complete header.
    digest_attempt attempt;
    ASSERT_EQ(read_authorizations({complete.c_str()}, &attempt), digest_presence::complete);
    EXPECT_EQ(attempt.realm, realm);
    EXPECT_EQ(attempt.nonce, nonce);
    EXPECT_EQ(attempt.uri, uri);
    EXPECT_EQ(attempt.response, "00ff");
}

// The server's side of the exchange: the nonce is read from the WWW-Authenticate headers of a 401
// response. A missing challenge and a Digest challenge without a nonce both give an empty string.
TEST(DigestAttempt, FindsTheNonceOfTheChallenge)
{
    struct
    {
        const char *what;
        std::vector<const char *> challenges;
        std::string nonce;
    } const cases[] = {
        {"the library's", {"Digest realm=\"GStreamer RTSP Server\", nonce=\"0a1b2c3d4e5f6789\""}, nonce},
        {"after Basic", {"Basic realm=\"r\"", "Digest realm=\"r\", nonce=\"abc\""}, "abc"},
        {"none", {}, ""},
        {"Digest without a nonce", {"Digest realm=\"r\""}, ""},
    };
    for (const auto &each : cases)
    {
        message_holder response;
        // The null reason makes the library use its default text for the status, and without a
        // request there are no headers to copy into the response.
        ASSERT_EQ(gst_rtsp_message_new_response(&response.message, GST_RTSP_STS_UNAUTHORIZED, nullptr, nullptr),
                  GST_RTSP_OK);
        for (const char *value : each.challenges)
            gst_rtsp_message_add_header(response.message, GST_RTSP_HDR_WWW_AUTHENTICATE, value);
        EXPECT_EQ(digest_challenge_nonce(response.message), each.nonce) << each.what;
    }
}

// An attempt for user with this password.
digest_attempt attempt_with(const char *user, const char *password)
{
    // The null algorithm selects MD5. The password enters the hash but not the attempt, so a wrong
    // password shows only as a different response. The method is fixed to DESCRIBE, which is why
    // judging the same attempt as PLAY has to come out wrong.
    g_autofree gchar *response =
        gst_rtsp_generate_digest_auth_response(nullptr, "DESCRIBE", realm, user, password, uri, nonce);
    return digest_attempt{user, realm, nonce, uri, response};
}

// An attempt counts as wrong when the library refused it, the nonce was issued here, and the
// response does not fit the user's password or the user is unknown. The other refusals in the
// table stay uncounted, so an expired nonce does not add to a client's failures.
TEST(DigestAttempt, OnlyWrongCredentialsForAnIssuedNonceCount)
{
    const wsd_user viewer{WSD_USER_USER, "secret"};
    // Has the same password as viewer, so the level alone makes the difference: the wrong attempt
    // is counted for viewer and uncounted for this user.
    const wsd_user no_level{WSD_USER_ANONYMOUS, "secret"};
    const digest_attempt right = attempt_with("viewer", "secret");
    const digest_attempt wrong = attempt_with("viewer", "guess");
    struct
    {
        const char *what;
        // A reference to right or wrong above, both of which outlive the table.
        const digest_attempt &attempt;
        bool library_accepted;
        bool nonce_issued;
        // Null stands for a name with no account. With an issued nonce it is judged like a wrong
        // password.
        const wsd_user *user;
        digest_outcome outcome;
    } const cases[] = {
        {"verified", right, true, true, &viewer, digest_outcome::accepted},
        {"wrong password", wrong, false, true, &viewer, digest_outcome::wrong},
        {"unknown user", wrong, false, true, nullptr, digest_outcome::wrong},
        // The library refused the right password: the nonce had expired.
        {"right password, expired nonce", right, false, true, &viewer, digest_outcome::uncounted},
        {"wrong password, nonce not issued here", wrong, false, false, &viewer, digest_outcome::uncounted},
        {"unknown user, nonce not issued here", wrong, false, false, nullptr, digest_outcome::uncounted},
        {"user without the right to replay", wrong, false, true, &no_level, digest_outcome::uncounted},
    };
    for (const auto &each : cases)
        EXPECT_EQ(digest_attempt_judge(each.attempt, "DESCRIBE", each.library_accepted, each.nonce_issued, each.user),
                  each.outcome)
            << each.what;
    // The response covers the method: another method's is wrong.
    EXPECT_EQ(digest_attempt_judge(right, "PLAY", false, true, &viewer), digest_outcome::wrong);
}

TEST(TunnelClientAddress, BelievedFromLoopbackPeersOnly)
{
    struct
    {
        const char *peer;
        const char *forwarded;
        // Empty when the forwarded address is not believed, which covers a null peer and a null
        // forwarded text as well.
        std::string address;
    } const cases[] = {
        {"127.0.0.1", "192.0.2.7", "192.0.2.7"},
        {"127.3.4.5", "192.0.2.7", "192.0.2.7"},
        {"::1", "2001:db8::7", "2001:db8::7"},
        {"::ffff:127.0.0.1", "192.0.2.7", "192.0.2.7"},
        // Normalised, as the throttle keys and the log want it.
        {"127.0.0.1", "2001:DB8:0:0::7", "2001:db8::7"},
        // Not from the relay: not believed.
        {"192.0.2.1", "192.0.2.7", ""},
        {"::ffff:192.0.2.1", "192.0.2.7", ""},
        {"2001:db8::1", "192.0.2.7", ""},
        // Not one numeric address.
        {"127.0.0.1", "192.0.2.7, 192.0.2.8", ""},
        {"127.0.0.1", "camera.example", ""},
        {"127.0.0.1", "", ""},
        {"127.0.0.1", " 192.0.2.7", ""},
        {"127.0.0.1", nullptr, ""},
        {nullptr, "192.0.2.7", ""},
    };
    for (const auto &each : cases)
        EXPECT_EQ(tunnel_client_address(each.peer, each.forwarded), each.address)
            << (each.peer ? each.peer : "NULL") << " / " << (each.forwarded ? each.forwarded : "NULL");
}

} // namespace
