// The camera URI a client gives a receiver: what is taken, what is shown of
// it, the credentials kept apart, and every refusal naming no part of the URI.
#include <string>

#include <gtest/gtest.h>

#include "receiver_uri.h"

namespace {

struct taken_case
{
    const char *uri;
    const char *shown;
    const char *user; // nullptr: no credentials
    const char *password;
};

const taken_case taken_cases[] = {
    {"rtsp://camera.local/stream1", "rtsp://camera.local/stream1", nullptr, nullptr},
    {"RTSP://10.0.0.7:8554/live?profile=1", "RTSP://10.0.0.7:8554/live?profile=1", nullptr, nullptr},
    {"rtsps://[::1]:322/a", "rtsps://[::1]:322/a", nullptr, nullptr},
    {"rtsp://viewer:s3cret@cam/x", "rtsp://cam/x", "viewer", "s3cret"},
    {"rtsp://viewer@cam:554", "rtsp://cam:554", "viewer", ""},
    {"rtsp://us%40er:p%3Aw%2F@cam/x", "rtsp://cam/x", "us@er", "p:w/"},
    {"rtsp://u:p@cam/path@with-at", "rtsp://cam/path@with-at", "u", "p"},
    {"rtsp://@cam/x", "rtsp://cam/x", nullptr, nullptr},
};

TEST(ReceiverUri, TakenUrisAreShownWithoutUserinfoAndKeepTheirCredentialsApart)
{
    for (const taken_case &row : taken_cases)
    {
        receiver_uri split;
        g_autoptr(GError) error = nullptr;
        ASSERT_TRUE(receiver_uri_split(row.uri, &split, &error)) << row.uri << ": " << error->message;
        EXPECT_EQ(split.shown, row.shown) << row.uri;
        ASSERT_EQ(split.credentials.has_value(), row.user != nullptr) << row.uri;
        if (row.user != nullptr)
        {
            EXPECT_EQ(split.credentials->user, row.user) << row.uri;
            EXPECT_EQ(split.credentials->password, row.password) << row.uri;
        }
    }
}

TEST(ReceiverUri, RefusalsSayWhyWithoutRepeatingTheUri)
{
    const std::string longest = "rtsp://cam/" + std::string(receiver_uri_max - 11, 'a');
    receiver_uri split;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(receiver_uri_split(longest, &split, &error));

    const std::string refused[] = {
        "",
        longest + "a",
        "http://cam/stream",
        "rtspx://cam/stream",
        "cam/stream",
        "rtsp:cam",
        "rtsp:///stream",
        "rtsp://cam:0/x",
        "rtsp://cam:65536/x",
        "rtsp://cam:port/x",
        "rtsp://cam/a b",
        "rtsp://cam/a\tb",
        "rtsp://cam/a\nb",
        "rtsp://cam/\x7f",
        "rtsp://cam/caf\xc3\xa9",
        "rtsp://us%0Aer:pw@cam/x",
        "rtsp://user:p%00w@cam/x",
        "rtsp://user:p%zzw@cam/x",
        "rtsp://user:p%ffw@cam/x",
        "rtsp://:secret@cam/x",
    };
    for (const std::string &uri : refused)
    {
        g_autoptr(GError) refusal = nullptr;
        EXPECT_FALSE(receiver_uri_split(uri, &split, &refusal)) << uri;
        ASSERT_TRUE(g_error_matches(refusal, RECEIVERS_ERROR, RECEIVERS_ERROR_INVALID)) << uri;
        EXPECT_EQ(std::string(refusal->message).find("secret"), std::string::npos) << refusal->message;
        if (uri.size() > 8)
        {
            EXPECT_EQ(std::string(refusal->message).find(uri.substr(7)), std::string::npos) << refusal->message;
        }
    }
}

} // namespace
