// The checks a tunnel leg passes before the relay opens anything for it, the
// head it is passed on with, and the reading of the RTSP server's answer.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "tunnel_request.h"

namespace {

// Checks the three stages of relaying one tunnel leg: a client head is validated into a
// tunnel_leg_request, that leg is turned into the head sent upstream, and the answer's status and
// head length are read back. The two builders give heads that pass, and the refusal rows each
// spoil one thing in a copy of them. The upstream tests must run the check first, since it fills
// the leg they build from. The answer reader is tested by itself on raw bytes. The target below
// goes through both halves, so its query string has to come out unchanged in the upstream head.
constexpr const char play[] = "/onvif-media/record/play.zel?onvifreplayid=Recording-1&session_timeout=60&tunnel=RTSP";

// The smallest GET head that passes. It leaves the body fields at their defaults, because a GET
// with a nonzero length or a chunked body is refused.
tunnel_request_head get_head()
{
    tunnel_request_head head;
    head.method = "GET";
    head.target = play;
    head.cookie = "5f1c0e2a9b7d4c3e";
    head.accept = "application/x-rtsp-tunnelled";
    return head;
}

// Starts from the GET head so that both legs share the same target and cookie. Accept is cleared,
// so a passing POST shows that only Content-Type is needed there.
tunnel_request_head post_head()
{
    tunnel_request_head head = get_head();
    head.method = "POST";
    head.accept = nullptr;
    head.content_type = "application/x-rtsp-tunnelled";
    head.content_length = "32767";
    return head;
}

// A status of 0 means the leg is accepted; otherwise it is the HTTP status to refuse it with.
struct check_case
{
    const char *name;
    tunnel_request_head head;
    unsigned status;
};

// GoogleTest makes this part of the test's name, so each row needs a unique name of letters,
// digits and underscores.
std::string case_name(const testing::TestParamInfo<check_case> &info)
{
    return info.param.name;
}

// Takes the head by value, so the edit touches only this copy, and returns it so that a table row
// can be written as one expression.
template <typename change> tunnel_request_head changed(tunnel_request_head head, change apply)
{
    apply(head);
    return head;
}

class tunnel_request_checks : public testing::TestWithParam<check_case>
{
};

// Only the status is compared here; what the check stores in the leg is seen through the upstream
// heads further down.
TEST_P(tunnel_request_checks, answer_as_the_table_says)
{
    tunnel_leg_request leg;
    EXPECT_EQ(tunnel_request_check(GetParam().head, &leg), GetParam().status);
}

// The two sides of the cookie limit: 128 characters pass and 129 get 400. Both strings live at
// namespace scope because the rows take their c_str(), which has to stay valid until the cases
// run.
const std::string long_cookie(129, 'c');
const std::string longest_cookie(128, 'c');

// Refusals are 405 for the method, 406 for a GET's Accept, 415 for a POST's Content-Type and 400
// for the cookie, target or body fields. With one thing wrong per row, the table does not settle
// which status wins when several are wrong. The 20-digit length lies above the largest signed
// 64-bit value, 9223372036854775807, but below the largest unsigned one.
INSTANTIATE_TEST_SUITE_P(
    cases, tunnel_request_checks,
    testing::Values(
        check_case{"get", get_head(), 0},
        check_case{"post", post_head(), 0},
        check_case{"accept_among_others_with_parameters",
                   changed(get_head(), [](auto &h) { h.accept = "text/html, Application/X-RTSP-Tunnelled ;q=0.9"; }), 0},
        check_case{"content_type_with_parameters",
                   changed(post_head(), [](auto &h) { h.content_type = "application/x-rtsp-tunnelled; charset=x"; }), 0},
        check_case{"chunked_post", changed(post_head(), [](auto &h) {
                       // The length goes away as well, so that the transfer encoding alone
                       // describes the body.
                       h.content_length = nullptr;
                       h.transfer_encoding = "chunked";
                   }), 0},
        check_case{"longest_cookie", changed(get_head(), [](auto &h) { h.cookie = longest_cookie.c_str(); }), 0},
        check_case{"get_with_empty_body", changed(get_head(), [](auto &h) { h.content_length = "0"; }), 0},
        check_case{"put", changed(post_head(), [](auto &h) { h.method = "PUT"; }), 405},
        check_case{"head", changed(get_head(), [](auto &h) { h.method = "HEAD"; }), 405},
        check_case{"get_without_accept", changed(get_head(), [](auto &h) { h.accept = nullptr; }), 406},
        check_case{"get_accepting_anything", changed(get_head(), [](auto &h) { h.accept = "*/*"; }), 406},
        check_case{"get_accepting_a_longer_type",
                   changed(get_head(), [](auto &h) { h.accept = "application/x-rtsp-tunnelled2"; }), 406},
        check_case{"post_without_type", changed(post_head(), [](auto &h) { h.content_type = nullptr; }), 415},
        check_case{"post_of_another_type", changed(post_head(), [](auto &h) { h.content_type = "text/plain"; }), 415},
        check_case{"no_cookie", changed(get_head(), [](auto &h) { h.cookie = nullptr; }), 400},
        check_case{"empty_cookie", changed(get_head(), [](auto &h) { h.cookie = ""; }), 400},
        check_case{"cookie_too_long", changed(get_head(), [](auto &h) { h.cookie = long_cookie.c_str(); }), 400},
        check_case{"cookie_with_blank", changed(get_head(), [](auto &h) { h.cookie = "a b"; }), 400},
        check_case{"cookie_with_line_end", changed(post_head(), [](auto &h) { h.cookie = "a\r\nX-Injected: 1"; }), 400},
        check_case{"cookie_outside_ascii", changed(get_head(), [](auto &h) { h.cookie = "caf\xc3\xa9"; }), 400},
        check_case{"target_with_line_end",
                   changed(get_head(), [](auto &h) { h.target = "/onvif-media/a\r\nHost: x"; }), 400},
        check_case{"target_with_tab", changed(get_head(), [](auto &h) { h.target = "/onvif-media/a\tb"; }), 400},
        check_case{"target_with_delete", changed(get_head(), [](auto &h) { h.target = "/onvif-media/a\x7f"; }), 400},
        check_case{"target_outside_ascii", changed(get_head(), [](auto &h) { h.target = "/onvif-media/\xff"; }), 400},
        check_case{"target_elsewhere", changed(get_head(), [](auto &h) { h.target = "/onvif/services"; }), 400},
        check_case{"target_absent", changed(get_head(), [](auto &h) { h.target = nullptr; }), 400},
        check_case{"get_with_body", changed(get_head(), [](auto &h) { h.content_length = "4"; }), 400},
        check_case{"get_chunked", changed(get_head(), [](auto &h) { h.transfer_encoding = "chunked"; }), 400},
        check_case{"length_not_a_number", changed(post_head(), [](auto &h) { h.content_length = "12\r\nX: 1"; }), 400},
        check_case{"length_signed", changed(post_head(), [](auto &h) { h.content_length = "+12"; }), 400},
        check_case{"length_past_64_bits", changed(post_head(), [](auto &h) { h.content_length = "12345678901234567890"; }),
                   400}),
    case_name);

// The prefix has to stand at the very start and include its closing slash: the bare prefix with
// slash is served, the same text without it is not, and a null target is simply not served.
TEST(tunnel_request, serves_the_media_paths_only)
{
    EXPECT_TRUE(tunnel_request_serves("/onvif-media/record/play.zel"));
    EXPECT_TRUE(tunnel_request_serves("/onvif-media/"));
    EXPECT_FALSE(tunnel_request_serves("/onvif-media"));
    EXPECT_FALSE(tunnel_request_serves("/onvif/services"));
    EXPECT_FALSE(tunnel_request_serves("/x/onvif-media/"));
    EXPECT_FALSE(tunnel_request_serves(nullptr));
}

// Whole heads are compared, so an added, missing or reordered header fails the test.
TEST(tunnel_request, upstream_heads_carry_the_target_cookie_and_tunnel_headers_only)
{
    tunnel_leg_request get;
    ASSERT_EQ(tunnel_request_check(get_head(), &get), 0u);
    EXPECT_EQ(tunnel_request_upstream_head(get),
              std::string("GET ") + play +
                  " HTTP/1.0\r\nx-sessioncookie: 5f1c0e2a9b7d4c3e\r\nAccept: application/x-rtsp-tunnelled\r\n"
                  "Pragma: no-cache\r\nCache-Control: no-cache\r\n\r\n");
    tunnel_leg_request post;
    // A length other than the 32767 declared for chunked bodies, so that finding 100000 in the
    // result proves the client's own value was passed on.
    ASSERT_EQ(tunnel_request_check(changed(post_head(), [](auto &h) { h.content_length = "100000"; }), &post), 0u);
    EXPECT_EQ(tunnel_request_upstream_head(post),
              std::string("POST ") + play +
                  " HTTP/1.0\r\nx-sessioncookie: 5f1c0e2a9b7d4c3e\r\nContent-Type: application/x-rtsp-tunnelled\r\n"
                  "Pragma: no-cache\r\nCache-Control: no-cache\r\nContent-Length: 100000\r\n\r\n");
    // A chunked body has no length to pass on: QuickTime's own is declared.
    tunnel_leg_request chunked;
    ASSERT_EQ(tunnel_request_check(changed(post_head(), [](auto &h) { h.transfer_encoding = "chunked"; }), &chunked),
              0u);
    // The line ends on both sides make this match a complete header line; 327670 would not pass.
    EXPECT_NE(tunnel_request_upstream_head(chunked).find("\r\nContent-Length: 32767\r\n"), std::string::npos);
}

TEST(tunnel_request, the_get_leg_names_the_client_to_the_rtsp_server)
{
    tunnel_leg_request get;
    ASSERT_EQ(tunnel_request_check(get_head(), &get), 0u);
    // Set after the check, which is given only the client's head. While it was left unset in the
    // test above, no X-Forwarded-For line appeared.
    get.client_address = "2001:db8::7";
    EXPECT_EQ(tunnel_request_upstream_head(get),
              std::string("GET ") + play +
                  " HTTP/1.0\r\nx-sessioncookie: 5f1c0e2a9b7d4c3e\r\nAccept: application/x-rtsp-tunnelled\r\n"
                  "Pragma: no-cache\r\nCache-Control: no-cache\r\nX-Forwarded-For: 2001:db8::7\r\n\r\n");
    // The POST leg carries requests only; the RTSP server joins it to its GET.
    tunnel_leg_request post;
    ASSERT_EQ(tunnel_request_check(post_head(), &post), 0u);
    // Given an address too, so that the missing header is due to the method and not to an empty
    // field.
    post.client_address = "2001:db8::7";
    EXPECT_EQ(tunnel_request_upstream_head(post).find("X-Forwarded-For"), std::string::npos);
}

// Status 0 means the head has not ended yet, 1 that it ended but holds no usable HTTP status, and
// other values are the status itself. The head size counts the bytes through the blank line, and
// is 0 while the head is incomplete.
struct answer_case
{
    const char *name;
    // A std::string rather than a C string, because some rows hold NUL bytes and need their
    // explicit length.
    std::string data;
    unsigned status;
    size_t head_size;
};

class tunnel_answer_status : public testing::TestWithParam<answer_case>
{
};

TEST_P(tunnel_answer_status, reads_the_head_only)
{
    const answer_case &c = GetParam();
    // An exact-size heap copy, so a read past the end shows under ASan.
    std::unique_ptr<char[]> copy(new char[c.data.size()]);
    // The copy gets no terminating NUL, so the reader has to go by the size it is given.
    memcpy(copy.get(), c.data.data(), c.data.size());
    size_t head_size = 0;
    EXPECT_EQ(tunnel_request_answer_status(copy.get(), c.data.size(), &head_size), c.status);
    EXPECT_EQ(head_size, c.head_size);
}

// Its length is the expected head size when stream bytes follow: the 10 bytes appended in the
// first row must not be counted.
const std::string gst_answer = "HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n";

// Malformed answers still report their head size: "HTTP/1.0 2000 OK" is 16 characters plus 4 for
// the line ends, hence 20 with status 1. A NUL inside a header does not end the head early: 17
// bytes of status line, 4 of "X: " with its NUL and 4 of line ends make 25.
INSTANTIATE_TEST_SUITE_P(
    cases, tunnel_answer_status,
    testing::Values(answer_case{"ok_then_stream", gst_answer + std::string("RTSP/1.0\0\x01", 10), 200, gst_answer.size()},
                    answer_case{"http_11_refusal", "HTTP/1.1 404 Not Found\r\n\r\n", 404, 26},
                    answer_case{"no_reason", "HTTP/1.0 503\r\n\r\n", 503, 16},
                    answer_case{"incomplete", "HTTP/1.0 200 OK\r\nContent-Type: x\r\n", 0, 0},
                    answer_case{"nul_before_end", std::string("HTTP/1.0 200 OK\r\nX: \0\r\n\r\n", 25), 200, 25},
                    answer_case{"rtsp_not_http", "RTSP/1.0 200 OK\r\n\r\n", 1, 19},
                    answer_case{"letters_in_status", "HTTP/1.0 2x0 OK\r\n\r\n", 1, 19},
                    answer_case{"status_too_long", "HTTP/1.0 2000 OK\r\n\r\n", 1, 20},
                    answer_case{"status_below_100", "HTTP/1.0 099 Odd\r\n\r\n", 1, 20},
                    answer_case{"bare_end", "\r\n\r\n", 1, 4}),
    [](const testing::TestParamInfo<answer_case> &info) { return std::string(info.param.name); });

} // namespace
