// HTTP Digest checks against real Authorization headers, built by a small
// client written for the tests on OpenSSL's digests, with the clock given
// explicitly.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "digest_client.h"
#include "http_digest.h"
#include "loaded_users.h"
#include "security.h"

namespace {

// Times are counted in microseconds: second is 1000000 and start is 100000 seconds, or 10^11, too
// much for 32 bits and so a gint64.
constexpr gint64 second = G_USEC_PER_SEC;
constexpr gint64 start = (gint64)100000 * second;
const char *const service = digest_client_default_uri;

// jürgen has letters outside ASCII in both name and password, so that hashing and comparing have
// to work on the same UTF-8 bytes the client sends.
const char users_file[] = "[alice]\nLevel=Administrator\nPassword=s3cret-Pa55\n"
                          "[bob]\nLevel=User\nPassword=bob-pass\n"
                          "[jürgen]\nLevel=Operator\nPassword=Grüße\n";

// Replaces the first match and returns the text unchanged when there is none. Callers must name
// text the header really holds, or a row in the table of tolerated spellings would pass on the
// plain header.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

class http_digest_test : public users_loaded_test<users_file>
{
  protected:
    void SetUp() override
    {
        // The nonce key and the recorded counts belong to the process, so each test on this
        // fixture starts with none left from the one before; the full share test depends on this
        // for its exact numbers.
        http_digest_reset();
    }

    void TearDown() override
    {
        http_digest_reset();
    }

    // A client just challenged at issued.
    static digest_client challenged(gint64 issued = start)
    {
        digest_client client;
        // Takes the SHA-256 challenge, which fits the client's default algorithm; the MD5 one
        // carries the same nonce.
        client.nonce = challenge_param(http_digest_challenges(issued, false)[0], "nonce");
        return client;
    }

    static http_digest_result check(const std::string &header, gint64 now = start, std::string *user = NULL,
                                    const char *method = "GET", const char *path = service,
                                    wsd_user_level *level = NULL)
    {
        std::string ignored_user;
        wsd_user_level ignored_level = WSD_USER_ANONYMOUS;
        return http_digest_check(header.c_str(), method, path, now, user != NULL ? user : &ignored_user,
                                 level != NULL ? level : &ignored_level);
    }
};

TEST(http_digest_response_test, matches_the_published_example)
{
    // Filled by position: user, realm, password, method, uri, nonce, count, cnonce, qop. They are
    // all text, so two swapped values would still compile and show up just as a wrong digest.
    const http_digest_fields fields{"Mufasa",
                                    "http-auth@example.org",
                                    "Circle of Life",
                                    "GET",
                                    "/dir/index.html",
                                    "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v",
                                    "00000001",
                                    "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
                                    "auth"};
    const char sha256[] = "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1";
    const char md5[] = "8ca523f5e9506fed4657c9700eebdbec";
    EXPECT_EQ(http_digest_response(HTTP_DIGEST_SHA256, fields), sha256);
    EXPECT_EQ(http_digest_response(HTTP_DIGEST_MD5, fields), md5);

    // The test client agrees, so the checks below rest on a known-good client.
    digest_client client;
    // method, nc and qop are left alone, because the client's defaults GET, 00000001 and auth are
    // those of the example.
    client.user = fields.user;
    client.realm = fields.realm;
    client.password = fields.password;
    client.uri = fields.uri;
    client.nonce = fields.nonce;
    client.cnonce = fields.cnonce;
    EXPECT_EQ(client.response(), sha256);
    client.algorithm = "MD5";
    EXPECT_EQ(client.response(), md5);
}

TEST_F(http_digest_test, challenges_offer_sha256_then_md5_with_one_nonce)
{
    for (bool stale : {false, true})
    {
        SCOPED_TRACE(stale);
        std::vector<std::string> challenges = http_digest_challenges(start, stale);
        ASSERT_EQ(challenges.size(), 2u);
        const char *algorithms[] = {"algorithm=SHA-256", "algorithm=MD5"};
        for (size_t i = 0; i < 2; i++)
        {
            const std::string &challenge = challenges[i];
            EXPECT_EQ(challenge.rfind("Digest ", 0), 0u) << challenge;
            EXPECT_NE(challenge.find(algorithms[i]), std::string::npos) << challenge;
            EXPECT_EQ(challenge_param(challenge, "realm"), "ONVIF");
            EXPECT_EQ(challenge_param(challenge, "qop"), "auth");
            EXPECT_EQ(challenge.find("stale=true") != std::string::npos, stale) << challenge;
            EXPECT_EQ(challenge.find("userhash"), std::string::npos) << challenge;
        }
        std::string nonce = challenge_param(challenges[0], "nonce");
        EXPECT_FALSE(nonce.empty());
        EXPECT_EQ(challenge_param(challenges[1], "nonce"), nonce);
        // Fit for a quoted-string and an URL alike.
        for (char c : nonce)
            EXPECT_TRUE(g_ascii_isalnum(c) || c == '-' || c == '_') << nonce;
        // Issued at the same instant and still different, so the nonce cannot rest on the clock
        // alone.
        EXPECT_NE(challenge_param(http_digest_challenges(start, stale)[0], "nonce"), nonce);
    }
}

TEST_F(http_digest_test, right_response_is_accepted_for_each_algorithm_and_name_form)
{
    struct
    {
        const char *user;
        const char *password;
        bool extended_name;
        wsd_user_level level;
    } users[] = {
        {"alice", "s3cret-Pa55", false, WSD_USER_ADMINISTRATOR},
        {"jürgen", "Grüße", false, WSD_USER_OPERATOR},
        {"jürgen", "Grüße", true, WSD_USER_OPERATOR},
        {"alice", "s3cret-Pa55", true, WSD_USER_ADMINISTRATOR},
        {"bob", "bob-pass", false, WSD_USER_USER},
    };
    // An empty name leaves the parameter out of the header, which means MD5; the lower-case
    // spellings show that the server ignores case here.
    for (const char *algorithm : {"SHA-256", "MD5", "", "sha-256", "md5"})
    {
        for (const auto &row : users)
        {
            SCOPED_TRACE(std::string(algorithm) + " " + row.user + (row.extended_name ? " username*" : ""));
            // A new nonce for each of the 25 combinations, because the client's count stays at
            // 00000001 and a second use with the same user would be a replay.
            digest_client client = challenged();
            client.algorithm = algorithm;
            client.user = row.user;
            client.password = row.password;
            client.extended_name = row.extended_name;
            std::string user;
            wsd_user_level level = WSD_USER_ANONYMOUS;
            EXPECT_EQ(check(header_of(client), start + second, &user, "GET", service, &level), HTTP_DIGEST_OK);
            EXPECT_EQ(user, row.user);
            EXPECT_EQ(level, row.level);
        }
    }
}

struct refused_case
{
    const char *name;
    void (*change)(digest_client &client);
    // Wrong credentials, which count as a failed login, or anything else.
    http_digest_result expected = HTTP_DIGEST_REFUSED;
};

void PrintTo(const refused_case &row, std::ostream *out)
{
    *out << row.name;
}

class http_digest_refused_test : public http_digest_test, public ::testing::WithParamInterface<refused_case>
{
};

TEST_P(http_digest_refused_test, refused)
{
    digest_client client = challenged();
    GetParam().change(client);
    // Neither value is what a success would write (alice, administrator) nor what a clearing write
    // would leave, so a refused check that touches its outputs shows up.
    std::string user = "untouched";
    wsd_user_level level = WSD_USER_OPERATOR;
    EXPECT_EQ(check(header_of(client), start + second, &user, "GET", service, &level), GetParam().expected);
    EXPECT_EQ(user, "untouched");
    EXPECT_EQ(level, WSD_USER_OPERATOR);
}

// change runs before the header is built, so the response is computed over the spoiled field and
// matches it; what is refused is the field and not a broken digest. HTTP_DIGEST_WRONG is expected
// where the credentials themselves do not fit: password, user name, and the method, which the
// header does not carry, so the client hashes POST while the check is given GET. Rows without a
// third value expect HTTP_DIGEST_REFUSED.
INSTANTIATE_TEST_SUITE_P(
    requests, http_digest_refused_test,
    ::testing::Values(
        refused_case{"wrong_password", [](digest_client &c) { c.password = "s3cret-Pa56"; }, HTTP_DIGEST_WRONG},
        refused_case{"other_users_password", [](digest_client &c) { c.password = "bob-pass"; }, HTTP_DIGEST_WRONG},
        refused_case{"unknown_user", [](digest_client &c) { c.user = "mallory"; }, HTTP_DIGEST_WRONG},
        refused_case{"user_in_other_case", [](digest_client &c) { c.user = "Alice"; }, HTTP_DIGEST_WRONG},
        refused_case{"wrong_realm", [](digest_client &c) { c.realm = "onvif"; }},
        refused_case{"other_path", [](digest_client &c) { c.uri = "/onvif/media_service"; }},
        refused_case{"longer_path", [](digest_client &c) { c.uri = "/onvif/device_service/x"; }},
        refused_case{"other_method", [](digest_client &c) { c.method = "POST"; }, HTTP_DIGEST_WRONG},
        refused_case{"tampered_nonce", [](digest_client &c) { c.nonce[20] = c.nonce[20] == 'A' ? 'B' : 'A'; }},
        refused_case{"truncated_nonce", [](digest_client &c) { c.nonce.pop_back(); }},
        refused_case{"nonce_in_standard_base64", [](digest_client &c) { c.nonce += "=="; }},
        refused_case{"nonce_with_other_padding_bits",
                     [](digest_client &c) {
                         // The last character carries 2 bits of the nonce and 4 that must be 0.
                         c.nonce.back() = (char)(c.nonce.back() + 1);
                     }},
        refused_case{"made_up_nonce", [](digest_client &c) { c.nonce = std::string(c.nonce.size(), 'A'); }},
        refused_case{"qop_auth_int", [](digest_client &c) { c.qop = "auth-int"; }},
        refused_case{"qop_in_other_case", [](digest_client &c) { c.qop = "AUTH"; }},
        refused_case{"md5_sess", [](digest_client &c) { c.algorithm = "MD5-sess"; }},
        refused_case{"sha256_sess", [](digest_client &c) { c.algorithm = "SHA-256-sess"; }},
        refused_case{"sha512_256", [](digest_client &c) { c.algorithm = "SHA-512-256"; }},
        refused_case{"nc_zero", [](digest_client &c) { c.nc = "00000000"; }},
        refused_case{"nc_short", [](digest_client &c) { c.nc = "1"; }},
        refused_case{"nc_long", [](digest_client &c) { c.nc = "000000001"; }},
        refused_case{"nc_not_hex", [](digest_client &c) { c.nc = "0000000g"; }},
        refused_case{"empty_cnonce", [](digest_client &c) { c.cnonce = ""; }},
        refused_case{"control_character", [](digest_client &c) { c.cnonce = "a\001b"; }},
        refused_case{"extended_name_with_nul",
                     [](digest_client &c) {
                         // The length keeps the NUL in the string; a plain literal would end at
                         // alice, which is a valid name. It goes out as alice%00.
                         c.user = std::string("alice\0", 6);
                         c.extended_name = true;
                     }},
        refused_case{"extended_name_not_utf8",
                     [](digest_client &c) {
                         // 0xFC is ü in Latin-1 and not valid UTF-8 before an r; it is sent as
                         // j%fcrgen. The password is the right one for jürgen, so the refusal
                         // rests on the name.
                         c.user = "j\xfcrgen";
                         c.password = "Grüße";
                         c.extended_name = true;
                     }}),
    [](const ::testing::TestParamInfo<refused_case> &info) { return info.param.name; });

std::string upper(const std::string &text)
{
    g_autofree gchar *upper_text = g_ascii_strup(text.c_str(), -1);
    return upper_text;
}

struct spelling_case
{
    const char *name;
    std::string (*spell)(const digest_client &client, const std::string &header);
};

// Spellings a client may use that mean the same request.
TEST_F(http_digest_test, header_spelling_is_tolerated)
{
    const spelling_case cases[] = {
        {"scheme_in_lower_case",
         [](const digest_client &, const std::string &h) { return replaced(h, "Digest", "digest"); }},
        {"scheme_in_upper_case",
         [](const digest_client &, const std::string &h) { return replaced(h, "Digest", "DIGEST"); }},
        {"names_in_other_case",
         [](const digest_client &, const std::string &h) {
             // The first nc= found is the count itself: nonce= and cnonce= have an e between, and
             // the nonce's alphabet has no equals sign.
             return replaced(replaced(h, "username=", "UserName="), "nc=", "NC=");
         }},
        {"whitespace_around_equals_and_commas",
         [](const digest_client &, const std::string &h) {
             return replaced(replaced(h, ", realm=", " ,\t realm\t= "), "Digest ", "Digest   ") + " ";
         }},
        {"empty_list_elements",
         [](const digest_client &, const std::string &h) { return replaced(h, ", realm", ",, ,realm") + ",,"; }},
        {"quoted_tokens",
         [](const digest_client &, const std::string &h) {
             return replaced(replaced(h, "qop=auth", "qop=\"auth\""), "algorithm=SHA-256", "algorithm=\"SHA-256\"");
         }},
        {"escaped_characters",
         [](const digest_client &, const std::string &h) { return replaced(h, "\"alice\"", "\"\\a\\lice\""); }},
        {"response_in_upper_case",
         [](const digest_client &c, const std::string &h) { return replaced(h, c.response(), upper(c.response())); }},
        {"opaque_ignored", [](const digest_client &,
                              const std::string &h) { return h + ", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""; }},
        {"userhash_false", [](const digest_client &, const std::string &h) { return h + ", userhash=false"; }},
        {"unknown_parameter",
         [](const digest_client &, const std::string &h) { return h + ", x-extension=\"a, b=c\""; }},
        {"leading_whitespace", [](const digest_client &, const std::string &h) { return " " + h; }},
        {"just_under_the_length_bound",
         [](const digest_client &, const std::string &h) {
             // The 6 stands for the comma, space, x, equals sign and two quotes added around the
             // filler, so the header is exactly 4096 bytes long: one of 400 bytes gets 3690
             // letters, and 400 + 6 + 3690 = 4096.
             return h + ", x=\"" + std::string(4096 - h.size() - 6, 'a') + "\"";
         }},
    };
    for (const spelling_case &row : cases)
    {
        SCOPED_TRACE(row.name);
        // Each spelling is accepted and so uses up count 00000001 of its nonce; with a shared
        // nonce the second row would be refused as a replay.
        digest_client client = challenged();
        std::string header = row.spell(client, header_of(client));
        EXPECT_EQ(check(header, start + second), HTTP_DIGEST_OK) << header;
    }
}

param_list without(param_list params, const char *name)
{
    for (auto param = params.begin(); param != params.end(); ++param)
    {
        if (param->first == name)
        {
            params.erase(param);
            // Erasing leaves param invalid, so the loop must not go on to increment it. Names are
            // unique in the lists from params_of, so one removal is enough.
            break;
        }
    }
    return params;
}

param_list with(param_list params, const char *name, const std::string &value)
{
    // Appends even when the name is already there, which is how the duplicate rows are made.
    // Combined with without(), it replaces a value and moves the parameter to the end.
    params.emplace_back(name, value);
    return params;
}

// Each header would pass but for its one defect.
TEST_F(http_digest_test, malformed_headers_are_refused)
{
    digest_client client = challenged();
    param_list good = params_of(client);
    std::string good_header = header_of(good);
    // Shares the nonce with alice's client; counts are kept per user, so both headers can pass
    // with 00000001 at the end.
    digest_client jurgen = client;
    jurgen.user = "jürgen";
    jurgen.password = "Grüße";
    jurgen.extended_name = true;
    param_list extended = params_of(jurgen);
    // response is the last parameter, so dropping the header's last character removes its closing
    // quote. The next row puts a backslash and a quote in that place, and the escaped quote leaves
    // the string just as open.
    struct
    {
        const char *name;
        std::string header;
    } cases[] = {
        {"unterminated_quote", good_header.substr(0, good_header.size() - 1)},
        {"quote_escaped_at_the_end", good_header.substr(0, good_header.size() - 1) + "\\\""},
        {"no_username", header_of(without(good, "username"))},
        {"no_realm", header_of(without(good, "realm"))},
        {"no_nonce", header_of(without(good, "nonce"))},
        {"no_uri", header_of(without(good, "uri"))},
        {"no_qop", header_of(without(good, "qop"))},
        {"no_nc", header_of(without(good, "nc"))},
        {"no_cnonce", header_of(without(good, "cnonce"))},
        {"no_response", header_of(without(good, "response"))},
        {"duplicate_realm", header_of(with(good, "realm", "\"ONVIF\""))},
        {"duplicate_in_other_case", header_of(with(good, "Realm", "\"ONVIF\""))},
        {"duplicate_unknown_parameter", header_of(with(with(good, "x", "1"), "x", "1"))},
        {"username_and_username_star", header_of(with(extended, "username", quoted("jürgen")))},
        {"username_star_quoted",
         header_of(with(without(extended, "username*"), "username*", "\"UTF-8''j%c3%bcrgen\""))},
        {"username_star_latin1",
         header_of(with(without(extended, "username*"), "username*", "ISO-8859-1''j%c3%bcrgen"))},
        {"username_star_without_language_quote",
         header_of(with(without(extended, "username*"), "username*", "UTF-8'j%c3%bcrgen"))},
        {"username_star_cut_escape", header_of(with(without(extended, "username*"), "username*", "UTF-8''j%c3%b"))},
        {"empty_username", header_of(with(without(good, "username"), "username", "\"\""))},
        {"userhash_true", header_of(with(good, "userhash", "true"))},
        {"text_after_a_value", good_header + " x"},
        {"parameter_without_value", good_header + ", stale"},
        {"parameter_without_name", good_header + ", =x"},
        {"missing_comma", replaced(good_header, ", nc=", " nc=")},
        {"empty_token_value", replaced(good_header, "qop=auth", "qop=")},
        {"token68_form", "Digest dXNlcm5hbWU9YWxpY2U="},
        {"comma_after_scheme", replaced(good_header, "Digest ", "Digest,")},
        {"scheme_alone", "Digest"},
        {"scheme_and_spaces", "Digest   "},
        {"scheme_and_commas", "Digest , ,"},
        {"over_the_length_bound", good_header + ", x=\"" + std::string(4096, 'a') + "\""},
    };
    for (const auto &row : cases)
    {
        EXPECT_EQ(check(row.header, start + second), HTTP_DIGEST_REFUSED) << row.name << ": " << row.header;
        // Still Digest credentials, which the request then fails.
        EXPECT_TRUE(http_digest_names_scheme(row.header.c_str())) << row.name << ": " << row.header;
    }
    // The defects, not the requests, were refused.
    EXPECT_EQ(check(header_of(extended), start + second), HTTP_DIGEST_OK);
    // The same nonce and count as in the rows above still pass, so the refused headers used up no
    // count, and none of the rows was refused as a replay.
    EXPECT_EQ(check(good_header, start + second), HTTP_DIGEST_OK);
}

TEST_F(http_digest_test, other_schemes_are_none_of_ours)
{
    // Digestive begins with the letters of Digest but is another scheme, so the whole word has to
    // match. An empty header, a blank one and one without a scheme name count as no credentials.
    for (const char *header : {"Basic YWxpY2U6czNjcmV0LVBhNTU=", "Bearer abc", "Digestive x=y", "", " ", "=x"})
    {
        EXPECT_EQ(check(header), HTTP_DIGEST_NONE) << header;
        EXPECT_FALSE(http_digest_names_scheme(header)) << header;
    }
    EXPECT_FALSE(http_digest_names_scheme(NULL));
    std::string user = "untouched";
    wsd_user_level level = WSD_USER_OPERATOR;
    // Calls the function directly, because check() takes a std::string, which cannot stand for a
    // missing header.
    EXPECT_EQ(http_digest_check(NULL, "GET", service, start, &user, &level), HTTP_DIGEST_NONE);
    EXPECT_EQ(user, "untouched");
    EXPECT_EQ(level, WSD_USER_OPERATOR);
}

TEST_F(http_digest_test, digest_uri_must_name_the_request_path)
{
    // The path has to match exactly, case included. A query is ignored, an http or https scheme
    // and host are skipped, and an absolute URI without a path means /. So a host followed by ?x
    // fits /, while the row with /other before its query is refused although the query holds the
    // right path. The * is refused even though it equals the request path.
    struct
    {
        const char *uri;
        const char *path;
        http_digest_result expected;
    } cases[] = {
        {"/onvif/device_service", service, HTTP_DIGEST_OK},
        {"/onvif/device_service?wsdl", service, HTTP_DIGEST_OK},
        {"http://192.0.2.1/onvif/device_service", service, HTTP_DIGEST_OK},
        {"HTTPS://[2001:db8::1]:8443/onvif/device_service?a=/b", service, HTTP_DIGEST_OK},
        {"http://192.0.2.1", "/", HTTP_DIGEST_OK},
        {"http://192.0.2.1?x", "/", HTTP_DIGEST_OK},
        {"/", "/", HTTP_DIGEST_OK},
        {"/onvif/Device_service", service, HTTP_DIGEST_REFUSED},
        {"/onvif/device_service/", service, HTTP_DIGEST_REFUSED},
        {"/onvif/device", service, HTTP_DIGEST_REFUSED},
        {"onvif/device_service", service, HTTP_DIGEST_REFUSED},
        {"//192.0.2.1/onvif/device_service", service, HTTP_DIGEST_REFUSED},
        {"http://192.0.2.1/other?/onvif/device_service", service, HTTP_DIGEST_REFUSED},
        {"1http://192.0.2.1/onvif/device_service", service, HTTP_DIGEST_REFUSED},
        {"://192.0.2.1/onvif/device_service", service, HTTP_DIGEST_REFUSED},
        {"*", "*", HTTP_DIGEST_REFUSED},
        {"", service, HTTP_DIGEST_REFUSED},
    };
    for (const auto &row : cases)
    {
        digest_client client = challenged();
        // Also goes into the response, so the digest is right in each row and the URI decides the
        // result alone.
        client.uri = row.uri;
        EXPECT_EQ(check(header_of(client), start + second, NULL, "GET", row.path), row.expected) << row.uri;
    }
}

TEST_F(http_digest_test, expired_nonce_is_stale_only_with_the_right_response)
{
    digest_client client = challenged();
    // A nonce lives 300 seconds, the last instant included: at start + 300 s it is accepted, one
    // microsecond later it is stale.
    gint64 last_live = start + 300 * second;
    EXPECT_EQ(check(header_of(client), last_live), HTTP_DIGEST_OK);
    client.nc = "00000002";
    EXPECT_EQ(check(header_of(client), last_live + 1), HTTP_DIGEST_STALE);

    // Stale never answers a wrong password: it would let a client test
    // guesses without a fresh nonce each time.
    digest_client unused = challenged();
    unused.password = "guess";
    EXPECT_EQ(check(header_of(unused), last_live + 1), HTTP_DIGEST_WRONG);
    unused.password = "s3cret-Pa55";
    // This nonce was not accepted before, so staleness follows from its age and needs no record of
    // earlier use.
    EXPECT_EQ(check(header_of(unused), last_live + 1), HTTP_DIGEST_STALE);
    EXPECT_EQ(check(header_of(unused), start + 3600 * second), HTTP_DIGEST_STALE);
}

TEST_F(http_digest_test, nonce_from_the_future_is_refused)
{
    digest_client client = challenged(start + 60 * second);
    // Issued 60 seconds ahead of the clock given here. At start + 56 s the lead is 4 seconds,
    // which is tolerated, so the limit lies somewhere between the two.
    EXPECT_EQ(check(header_of(client), start), HTTP_DIGEST_REFUSED);
    EXPECT_EQ(check(header_of(client), start + 56 * second), HTTP_DIGEST_OK);
}

TEST_F(http_digest_test, nonce_from_before_a_new_key_is_refused)
{
    digest_client client = challenged();
    // Gives the server a new key. The nonce is young enough, but it no longer verifies, and that
    // is a refusal and not the stale answer an expired one gets.
    http_digest_reset();
    EXPECT_EQ(check(header_of(client), start + second), HTTP_DIGEST_REFUSED);
}

TEST_F(http_digest_test, nonce_count_must_rise)
{
    digest_client client = challenged();
    // Each count must be above the highest one accepted so far. From 1 to 3 is fine, and 2 is then
    // refused although it was not sent before. 0000000A and 0000000a are both 10, so counts are
    // compared as numbers and not as text. After ffffffff, the largest value, no count can pass
    // with this nonce for this user.
    struct
    {
        const char *nc;
        http_digest_result expected;
    } steps[] = {
        {"00000001", HTTP_DIGEST_OK},      {"00000001", HTTP_DIGEST_REFUSED}, {"00000003", HTTP_DIGEST_OK},
        {"00000002", HTTP_DIGEST_REFUSED}, {"00000003", HTTP_DIGEST_REFUSED}, {"0000000A", HTTP_DIGEST_OK},
        {"0000000a", HTTP_DIGEST_REFUSED}, {"ffffffff", HTTP_DIGEST_OK},      {"ffffffff", HTTP_DIGEST_REFUSED},
    };
    for (const auto &step : steps)
    {
        client.nc = step.nc;
        EXPECT_EQ(check(header_of(client), start + second), step.expected) << step.nc;
    }

    // Another user's counts with the same nonce are that user's own.
    digest_client bob = client;
    bob.user = "bob";
    bob.password = "bob-pass";
    bob.nc = "00000001";
    EXPECT_EQ(check(header_of(bob), start + second), HTTP_DIGEST_OK);
    EXPECT_EQ(check(header_of(bob), start + second), HTTP_DIGEST_REFUSED);

    // A replay with another cnonce is a replay all the same.
    client.cnonce = "other";
    EXPECT_EQ(check(header_of(client), start + second), HTTP_DIGEST_REFUSED);
}

// One user with more live nonces than its share holds: the oldest is
// forgotten and from then on stale, never open to a replay.
TEST_F(http_digest_test, full_share_forgets_the_oldest_nonce_as_stale)
{
    // The number of nonces remembered per user. The loop below goes up to and including it, making
    // 1025 clients with clients[i] issued at start + 2i us, one more than fits.
    const int share = 1024;
    std::vector<digest_client> clients;
    // Issued 2 us apart, so that a nonce can be issued between two of them.
    for (int i = 0; i <= share; i++)
        clients.push_back(challenged(start + 2 * i));
    // Well within the 300 seconds a nonce lives, so a stale answer below means forgotten and not
    // expired.
    gint64 now = start + 10 * second;
    for (const digest_client &client : clients)
        ASSERT_EQ(check(header_of(client), now), HTTP_DIGEST_OK);

    // A higher count would be accepted if the nonce were still remembered; taking in the 1025th
    // pushed it out.
    clients[0].nc = "00000002";
    EXPECT_EQ(check(header_of(clients[0]), now), HTTP_DIGEST_STALE);
    // Even with the count it was last seen with.
    clients[0].nc = "00000001";
    EXPECT_EQ(check(header_of(clients[0]), now), HTTP_DIGEST_STALE);

    // A nonce older than every one left in the full share does not push out a
    // newer one: it is the one that goes.
    digest_client older = challenged(start + 1);
    // start + 1 lies between clients[0], already gone, and clients[1] at start + 2, the oldest
    // still held.
    EXPECT_EQ(check(header_of(older), now), HTTP_DIGEST_STALE);
    clients[1].nc = "00000002";
    // Still held with count 1, so count 2 is accepted; had the older nonce pushed it out, this
    // would be stale.
    EXPECT_EQ(check(header_of(clients[1]), now), HTTP_DIGEST_OK);
    clients[share].nc = "00000002";
    EXPECT_EQ(check(header_of(clients[share]), now), HTTP_DIGEST_OK);
    EXPECT_EQ(check(header_of(clients[share]), now), HTTP_DIGEST_REFUSED);

    // Other users are untouched, and a fresh nonce works for this one.
    digest_client bob = clients[0];
    // bob takes over the nonce that alice's share has forgotten, with count 00000001; his own
    // share is empty, so it is new to him.
    bob.user = "bob";
    bob.password = "bob-pass";
    EXPECT_EQ(check(header_of(bob), now), HTTP_DIGEST_OK);
    EXPECT_EQ(check(header_of(challenged(now)), now), HTTP_DIGEST_OK);
    // Pushing that one in made clients[1] the oldest to go.
    clients[1].nc = "00000003";
    EXPECT_EQ(check(header_of(clients[1]), now), HTTP_DIGEST_STALE);
}

// Requests from many threads at once: each count is taken exactly once.
TEST_F(http_digest_test, concurrent_checks_take_each_count_once)
{
    const int threads = 8;
    const int counts = 50;
    digest_client shared = challenged();
    std::vector<std::string> headers;
    for (int nc = 1; nc <= counts; nc++)
    {
        char text[9];
        g_snprintf(text, sizeof text, "%08x", nc);
        shared.nc = text;
        headers.push_back(header_of(shared));
    }
    // Starts at zero for each count. The vector gets its full size here because atomics can be
    // neither copied nor moved, so it could not grow later.
    std::vector<std::atomic<int>> accepted(counts);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
    {
        workers.emplace_back([&]() {
            // Every thread sends every count in the same order, as replays racing the client would.
            for (int i = 0; i < counts; i++)
                if (check(headers[i], start + second) == HTTP_DIGEST_OK)
                    accepted[i]++;
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    // Two successes for one count would mean that two threads were both compared with the old
    // highest count before either stored the new one.
    for (int i = 0; i < counts; i++)
        EXPECT_LE(accepted[i].load(), 1) << "count " << i + 1;
    // Nothing is higher than the last count, so its first sender gets in.
    EXPECT_EQ(accepted[counts - 1].load(), 1);
}

} // namespace
