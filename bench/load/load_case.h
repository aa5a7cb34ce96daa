// One throughput case: N keep-alive connections, each sending requests back
// to back until the case's time or request budget runs out.
#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <vector>

#include "latency_summary.h"
#include "soap_requests.h"

enum class request_credentials
{
    none,
    // A fresh UsernameToken in every request.
    username_token,
    // HTTP Digest: each connection takes one challenge, then counts up.
    http_digest,
};

const char *request_credentials_name(request_credentials credentials);

// The server under load and the account requests are signed with.
struct load_target
{
    int port = 0;
    GPid pid = 0;
    std::string user;
    std::string password;
};

// An account tokens are signed with.
struct load_account
{
    std::string user;
    std::string password;
};

struct load_case
{
    // Cycled through, one request after another.
    std::vector<replay_operation> operations;
    request_credentials credentials = request_credentials::none;
    int connections = 1;
    double seconds = 2.0;
    gint64 max_requests = 1000000;
    // Token accounts, taken in turn; empty: the target's own.
    std::vector<load_account> accounts;
    // Created to the second, as most clients write it, rather than to the
    // microsecond.
    bool created_in_seconds = false;
    // Called with each request as its connection sends it, from that
    // connection's thread; may be empty.
    std::function<void(unsigned sequence, const std::string &request)> on_send;
};

struct load_result
{
    // Answers with status 200.
    gint64 answered = 0;
    // No whole answer: connection refused or lost, a timeout, a garbled answer.
    gint64 transport_errors = 0;
    // Whole answers with another status.
    gint64 unexpected_statuses = 0;
    double seconds = 0.0;
    double requests_per_second = 0.0;
    // Of the 200 answers, from the request's first byte sent to the answer's
    // last byte read.
    latency_summary latency;
    // The server's user plus system CPU time per 200 answer; negative when
    // /proc could not be read.
    double cpu_us_per_request = -1.0;
};

load_result run_load_case(const load_target &target, const load_case &spec);
