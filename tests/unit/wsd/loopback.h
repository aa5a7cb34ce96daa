// Real loopback connections for the tests, and a small HTTP/1.1 client.
#pragma once

#include <string>

#include "listeners.h"

// A listener on address ("127.0.0.1:0", "[::1]:0", ...); fails the test
// (fatally) when it cannot be opened.
listener open_test_listener(const char *address);

// A client connected to the listener, and the server's end of it.
struct connection_pair
{
    int client = -1;
    int accepted = -1;
    ~connection_pair();
};
void connect_pair(const listener &server, connection_pair *pair);

// The port in a listener's "http://ADDR:PORT".
int listener_port(const listener &server);

struct http_response
{
    int status = 0;
    std::string headers;
    std::string body;
};

// Sends request as it is on fd and reads one response (Content-Length
// framed, or up to the end of the connection). status 0 when none came.
http_response http_exchange(int fd, const std::string &request);

// A SOAP 1.2 POST of body_content inside an envelope, with header_content
// in a SOAP Header when given.
std::string soap_post(const std::string &path, const std::string &body_content,
                      const std::string &header_content = "");
