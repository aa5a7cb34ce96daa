// A request as the HTTP server hands it over once it has arrived whole, and
// the answer it is given back.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct http_request
{
    std::string method;
    std::string path;          // of the request target, without query
    std::string authorization; // the Authorization header, empty when absent
    std::string body;
    // "http://HOST[:PORT]" or "https://HOST[:PORT]" of the connection's local
    // end, never the Host header; empty when unknown.
    std::string device_address;
    std::string client_address; // numeric host of the peer
    std::string query;          // of the request target, after '?'; empty when none
};

class http_later_answer;

struct http_answer
{
    unsigned status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // besides Content-Type
    // Set by a handler that answers later (later_answer.h): the rest is
    // unused, the answer given to it is sent.
    std::shared_ptr<http_later_answer> later;
};

// Answers a request; called on a server thread, any number at once.
using http_handler = void (*)(const http_request &request, http_answer *answer);

// Tells whether the server serves path at all: an unknown one is answered
// 404 before its body is read.
using http_path_filter = bool (*)(const char *path);
