// What one leg of an RTSP-over-HTTP tunnel (the QuickTime GET/POST pair
// joined by x-sessioncookie) asks for, checked before anything of it is
// passed on to the RTSP server, and the request head it is passed on with.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tunnel_client_header.h"

// Request targets the tunnels serve start with this.
constexpr const char tunnel_path_prefix[] = "/onvif-media/";
constexpr const char tunnel_content_type[] = "application/x-rtsp-tunnelled";

enum class tunnel_leg_kind
{
    get,  // carries the RTSP server's answers and interleaved data to the client
    post, // carries the client's base64 requests to the RTSP server
};

// The parts of a request that decide what it is; NULL where a header is absent.
struct tunnel_request_head
{
    const char *method = nullptr;
    const char *target = nullptr; // as the request line has it: path and query
    const char *cookie = nullptr; // x-sessioncookie
    const char *accept = nullptr;
    const char *content_type = nullptr;
    const char *content_length = nullptr;
    const char *transfer_encoding = nullptr;
};

// What the relay needs of a leg that passed the checks.
struct tunnel_leg_request
{
    tunnel_leg_kind kind = tunnel_leg_kind::get;
    std::string target;
    std::string cookie;
    std::string content_length; // of a POST as declared; empty when chunked
    std::string client_address; // numeric, of the connection the leg came on; empty when unknown
};

// Whether path (without query) is one the tunnels answer for.
bool tunnel_request_serves(const char *path);

// 0 with *leg filled when head is a well-formed tunnel leg; otherwise the
// HTTP status to refuse it with: 405 for a method other than GET and POST,
// 406 for a GET that does not accept the tunnel type, 415 for a POST of
// another type, 400 for a missing or malformed cookie, a target with
// control bytes, blanks or bytes outside ASCII, a Content-Length that is
// not a decimal number, or a GET with a body.
unsigned tunnel_request_check(const tunnel_request_head &head, tunnel_leg_request *leg);

// The head the leg is passed on with: the checked target and cookie, the
// tunnel's own headers and nothing else of the client's (no hop-by-hop
// header, no credentials); a GET names the client's address in
// tunnel_client_header, a header of that name from the client is never
// passed on.
std::string tunnel_request_upstream_head(const tunnel_leg_request &leg);

// Reads the HTTP answer head at the start of data (size bytes). 0 while the
// head is incomplete; otherwise *head_size is set to the bytes the head takes
// and the result is its status, or 1 when the head is malformed.
unsigned tunnel_request_answer_status(const char *data, size_t size, size_t *head_size);
