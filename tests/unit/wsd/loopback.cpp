/*
 * Lets tests talk to a server over real sockets. A listener is opened first, connect_pair then
 * makes both ends of a connection to it, and http_exchange sends a request, such as one built by
 * soap_post, and parses what comes back. Something else has to serve the accepted end meanwhile,
 * since http_exchange waits until the response is complete or the connection ends.
 */
#include "loopback.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

listener open_test_listener(const char *address)
{
    socket_address parsed;
    g_autoptr(GError) error = nullptr;
    listener opened;
    EXPECT_TRUE(socket_address_parse(address, &parsed, &error));
    // A parse error short-circuits the condition, so listener_open is not called with an address
    // that was never filled in.
    if (error || !listener_open(parsed, false, &opened, &error))
        ADD_FAILURE() << (error ? error->message : "no error");
    return opened;
}

int listener_port(const listener &server)
{
    return atoi(server.url.substr(server.url.rfind(':') + 1).c_str());
}

connection_pair::~connection_pair()
{
    if (client >= 0)
        close(client);
    if (accepted >= 0)
        close(accepted);
}

void connect_pair(const listener &server, connection_pair *pair)
{
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    // Asks the socket for its address, because a listener opened on port 0 gets its port from the
    // kernel. length is set to the real size, which connect uses.
    ASSERT_EQ(getsockname(server.fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
    pair->client = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(pair->client, 0);
    ASSERT_EQ(connect(pair->client, reinterpret_cast<sockaddr *>(&address), length), 0) << strerror(errno);
    // The kernel completes the handshake for a listening socket before anyone accepts, so one
    // thread can connect first and accept afterwards.
    pair->accepted = accept4(server.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(pair->accepted, 0);
}

http_response http_exchange(int fd, const std::string &request)
{
    http_response response;
    for (size_t sent = 0; sent < request.size();)
    {
        // With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE that would end
        // the test program.
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return response;
        sent += static_cast<size_t>(n);
    }
    std::string received;
    size_t header_end = std::string::npos;
    size_t wanted = std::string::npos;
    for (;;)
    {
        if (header_end == std::string::npos && (header_end = received.find("\r\n\r\n")) != std::string::npos)
        {
            std::string headers = received.substr(0, header_end);
            std::string lower = headers;
            for (char &c : lower)
                c = g_ascii_tolower(c);
            size_t at = lower.find("content-length:");
            // Lower-casing keeps the offsets, so at also fits headers; 15 is the length of
            // "content-length:". With header_end 60 and a length of 5 the response ends at 60 + 4
            // + 5 = 69.
            if (at != std::string::npos)
                wanted = header_end + 4 + strtoul(headers.c_str() + at + 15, nullptr, 10);
        }
        if (wanted != std::string::npos && received.size() >= wanted)
            break;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
    }
    if (header_end == std::string::npos || received.compare(0, 9, "HTTP/1.1 ") != 0)
        return response;
    response.status = atoi(received.c_str() + 9);
    response.headers = received.substr(0, header_end);
    response.body = received.substr(header_end + 4, wanted == std::string::npos ? std::string::npos
                                                                                 : wanted - header_end - 4);
    return response;
}

std::string soap_post(const std::string &path, const std::string &body_content, const std::string &header_content)
{
    const std::string header = header_content.empty() ? "" : "<s:Header>" + header_content + "</s:Header>";
    std::string envelope = "<?xml version=\"1.0\"?>"
                           "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
                           " xmlns:trp=\"http://www.onvif.org/ver10/replay/wsdl\""
                           " xmlns:tt=\"http://www.onvif.org/ver10/schema\">" +
                           header + "<s:Body>" + body_content + "</s:Body></s:Envelope>";
    return "POST " + path + " HTTP/1.1\r\nHost: device.example\r\nContent-Type: application/soap+xml\r\n" +
           "Content-Length: " + std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
}
