// Advertised addresses: which URLs are taken and how they are written, and
// which listener a connection's local end picks.
#include <gtest/gtest.h>

#include "advertised_address.h"

namespace {

struct parsed_case
{
    const char *text;
    const char *expected; // NULL: refused, with a message naming this part
    const char *message_part;
};

class advertised_urls : public testing::TestWithParam<parsed_case>
{
};

// A taken URL must come back in its normalized form. A refused one must leave the output as it
// was, which the "unchanged" marker shows, and its message must contain the expected part.
TEST_P(advertised_urls, are_taken_in_one_form_or_refused)
{
    const parsed_case &c = GetParam();
    std::string normalized = "unchanged";
    g_autoptr(GError) error = nullptr;
    const gboolean taken = advertised_url_parse(c.text, &normalized, &error);
    if (c.expected)
    {
        // The message is read only if the assertion fails, that is when the parse refused the URL
        // and should have set error.
        ASSERT_TRUE(taken) << error->message;
        EXPECT_EQ(normalized, c.expected);
        return;
    }
    ASSERT_FALSE(taken) << normalized;
    EXPECT_EQ(normalized, "unchanged");
    EXPECT_NE(std::string(error->message).find(c.message_part), std::string::npos) << error->message;
}

// Scheme and host are written in lower case and a lone trailing slash is dropped. A port is left
// out only beside its own scheme, so https with port 80 keeps it. Port 0 is refused for its port,
// but 65536 already as no URL. The host with a line break must appear in the message with the
// break escaped, as a backslash and an n, so the message stays on one line.
INSTANTIATE_TEST_SUITE_P(
    cases, advertised_urls,
    testing::Values(parsed_case{"http://127.0.0.5:9080", "http://127.0.0.5:9080", nullptr},
                    parsed_case{"http://camera.example.com:8080/", "http://camera.example.com:8080", nullptr},
                    parsed_case{"HTTPS://Camera.Example", "https://camera.example", nullptr},
                    // The scheme's own port is left out, as in the device's own addresses.
                    parsed_case{"http://camera:80", "http://camera", nullptr},
                    parsed_case{"https://camera:443", "https://camera", nullptr},
                    parsed_case{"https://camera:80", "https://camera:80", nullptr},
                    parsed_case{"http://[::1]:8080", "http://[::1]:8080", nullptr},
                    parsed_case{"rtsp://camera", nullptr, "http or https"},
                    parsed_case{"camera:8080", nullptr, "http or https"},
                    parsed_case{"http://", nullptr, "host"},
                    parsed_case{"http://:8080", nullptr, "host"},
                    parsed_case{"http://cam_era", nullptr, "host"},
                    parsed_case{"http://-camera", nullptr, "host"},
                    parsed_case{"http://cam..era", nullptr, "host"},
                    parsed_case{"http://cam%2fera", nullptr, "host"},
                    parsed_case{"http://[fe80::1%25eth0]", nullptr, "host"},
                    parsed_case{"http://[::g]", nullptr, "not a URL"},
                    parsed_case{"http://camera:0", nullptr, "port"},
                    parsed_case{"http://camera:65536", nullptr, "not a URL"},
                    parsed_case{"http://admin:pw@camera", nullptr, "user"},
                    parsed_case{"http://camera/onvif", nullptr, "only scheme, host and port"},
                    parsed_case{"http://camera/../etc", nullptr, "only scheme, host and port"},
                    parsed_case{"http://camera?x=1", nullptr, "only scheme, host and port"},
                    parsed_case{"http://camera#top", nullptr, "only scheme, host and port"},
                    parsed_case{"http://camera\n.example", nullptr, "\"http://camera\\n.example\": the host"},
                    parsed_case{"", nullptr, "not a URL"}));

// Fills in just the URL and the TLS flag and opens no socket, so a listener can have any address,
// even one this machine lacks.
listener bound(const char *url, bool tls)
{
    listener each;
    each.url = url;
    each.tls = tls;
    return each;
}

TEST(advertised_address_for, picks_the_listener_of_the_local_end)
{
    const std::vector<listener> listeners = {bound("http://127.0.0.1:8080", false),
                                             bound("http://0.0.0.0:8081", false),
                                             bound("https://[::1]:8443", true)};
    // Addresses belong to listeners by position: the first listener is advertised as a.example,
    // the second as b.example, the third as c.example.
    advertised_addresses_set(listeners, {"http://a.example:9080", "http://b.example", "https://c.example"});
    EXPECT_EQ(advertised_address_for("127.0.0.1", 8080, false), "http://a.example:9080");
    EXPECT_EQ(advertised_address_for("192.0.2.7", 8081, false), "http://b.example");
    EXPECT_EQ(advertised_address_for("[::1]", 8443, true), "https://c.example");
    // Another address on the port of a specific listener, or TLS on a plain one, is no listener's.
    EXPECT_EQ(advertised_address_for("127.0.0.2", 8080, false), "");
    EXPECT_EQ(advertised_address_for("[::1]", 8443, false), "");
    // These two look up by the listener's own URL instead of a connection's local end, so here the
    // wildcard URL itself is the key.
    EXPECT_EQ(advertised_address_of_listener("http://0.0.0.0:8081"), "http://b.example");
    EXPECT_EQ(announced_device_service_urls({"https://[::1]:8443"}),
              std::vector<std::string>{"https://c.example/onvif/device_service"});

    // Wildcards of either family beside a specific address on the same port.
    const std::vector<listener> shared_port = {bound("http://0.0.0.0:8080", false), bound("http://[::1]:8080", false),
                                               bound("http://[::]:8080", false)};
    advertised_addresses_set(shared_port, {"http://any4.example", "http://loop6.example", "http://any6.example"});
    EXPECT_EQ(advertised_address_for("[::1]", 8080, false), "http://loop6.example");
    EXPECT_EQ(advertised_address_for("[fe80::1]", 8080, false), "http://any6.example");
    EXPECT_EQ(advertised_address_for("192.0.2.7", 8080, false), "http://any4.example");

    // A single address stands for all the listeners: three are given here, and the third gets it
    // too.
    advertised_addresses_set(listeners, {"http://all.example"});
    EXPECT_EQ(advertised_address_for("[::1]", 8443, true), "http://all.example");

    // With nothing advertised the lookup gives an empty string, while the announced URLs fall back
    // to the listener's own address.
    advertised_addresses_set(listeners, {});
    EXPECT_EQ(advertised_address_for("127.0.0.1", 8080, false), "");
    EXPECT_EQ(announced_device_service_urls({"http://127.0.0.1:8080"}),
              std::vector<std::string>{"http://127.0.0.1:8080/onvif/device_service"});
    // The addresses are kept outside this test, so they are cleared to keep them from later tests
    // in the same process.
    advertised_addresses_clear();
}

} // namespace
