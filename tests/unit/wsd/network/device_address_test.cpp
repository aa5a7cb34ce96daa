// The device address of a request: the local end of its real connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>
#include <unistd.h>

#include <memory>

#include "device_address.h"
#include "http_exchange.h"
#include "loopback.h"
#include "soap_context_ptr.h"
#include "socket_address.h"
#include "stdsoap2.h"
#include "wsd_host.h"

namespace {

struct address_case
{
    const char *listen;
    bool tls;
    const char *expected_host; // the port follows unless it is the scheme's default
};

class device_address_of_connection : public testing::TestWithParam<address_case>
{
};

// Listens, connects a client and asks for the address of the accepted end. The tls flag only
// chooses the scheme and its default port here; no TLS is spoken on the connection.
TEST_P(device_address_of_connection, is_the_local_end_of_the_accepted_socket)
{
    const address_case &c = GetParam();
    socket_address parsed;
    ASSERT_TRUE(socket_address_parse(c.listen, &parsed, nullptr));
    listener server;
    g_autoptr(GError) error = nullptr;
    // Ports 80 and 443 may need privileges or be taken, and a machine may lack IPv6, so a listener
    // that cannot open skips the case and does not fail it.
    if (!listener_open(parsed, c.tls, &server, &error))
        GTEST_SKIP() << "cannot listen on " << c.listen << ": " << error->message;
    // Calls listener_close when the test ends, also when an assertion returns early. It frees no
    // memory, as server lives on the stack. It is declared before pair and so runs after pair is
    // destroyed.
    std::unique_ptr<listener, decltype(&listener_close)> closer(&server, listener_close);
    connection_pair pair;
    connect_pair(server, &pair);
    const int port = listener_port(server);
    std::string expected = std::string(c.tls ? "https://" : "http://") + c.expected_host;
    if (port != (c.tls ? 443 : 80))
        expected += ":" + std::to_string(port);
    EXPECT_EQ(device_address_of_socket(pair.accepted, c.tls), expected);
}

INSTANTIATE_TEST_SUITE_P(families, device_address_of_connection,
                         testing::Values(address_case{"127.0.0.1:0", false, "127.0.0.1"},
                                         address_case{"127.0.0.2:0", false, "127.0.0.2"},
                                         address_case{"[::1]:0", false, "[::1]"},
                                         address_case{"[::1]:0", true, "[::1]"},
                                         // The scheme's default port is left out.
                                         address_case{"127.0.0.1:80", false, "127.0.0.1"},
                                         address_case{"127.0.0.1:443", true, "127.0.0.1"},
                                         address_case{"127.0.0.1:80", true, "127.0.0.1"}));

// One end of a pipe is an open descriptor without a socket address, and -1 is no descriptor at
// all. Both must give an empty string.
TEST(device_address, is_empty_for_a_descriptor_that_is_no_socket)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_EQ(device_address_of_socket(ends[0], false), "");
    EXPECT_EQ(device_address_of_socket(-1, true), "");
    close(ends[0]);
    close(ends[1]);
}

TEST(socket_address_host_port, shows_ipv4_mapped_ipv6_as_ipv4)
{
    sockaddr_in6 mapped = {};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = htons(8080);
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:192.0.2.7", &mapped.sin6_addr), 1);
    std::string host;
    int port = 0;
    ASSERT_TRUE(socket_address_host_port(reinterpret_cast<sockaddr *>(&mapped), sizeof mapped, &host, &port));
    EXPECT_EQ(host, "192.0.2.7");
    EXPECT_EQ(port, 8080);
}

TEST(wsd_get_wsscheme_addr_userdata, gives_each_call_a_writable_copy_in_the_context)
{
    soap_context_ptr soap(soap_new());
    http_request request;
    request.device_address = "http://[2001:db8::1]:8080";
    // The callback finds the request through the context's user pointer, so request has to outlive
    // the calls.
    soap->user = &request;
    char *first = wsd_get_wsscheme_addr_userdata(soap.get());
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "http://[2001:db8::1]:8080");
    // The plug-in cuts the address in place: the host's own copy stays whole.
    *strchr(first, ']') = '\0';
    char *second = wsd_get_wsscheme_addr_userdata(soap.get());
    EXPECT_STREQ(second, "http://[2001:db8::1]:8080");
    EXPECT_NE(first, second);
    EXPECT_EQ(request.device_address, "http://[2001:db8::1]:8080");
}

// Two ways to be unknown: no request set on the context, and a request whose device address was
// never filled in.
TEST(wsd_get_wsscheme_addr_userdata, is_null_when_the_address_is_unknown)
{
    soap_context_ptr soap(soap_new());
    EXPECT_EQ(wsd_get_wsscheme_addr_userdata(soap.get()), nullptr);
    http_request unknown;
    soap->user = &unknown;
    EXPECT_EQ(wsd_get_wsscheme_addr_userdata(soap.get()), nullptr);
}

} // namespace
