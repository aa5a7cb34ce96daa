// The load generator's findings: one table for a person, the same as JSON.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "held_connections.h"
#include "busy_accounts.h"
#include "load_case.h"
#include "new_client.h"

struct throughput_row
{
    // "wsd" or "gsoap" (the bare gSOAP server).
    std::string server;
    std::string operation;
    request_credentials credentials = request_credentials::none;
    int connections = 1;
    load_result result;
};

struct memory_phase
{
    gint64 requests = 0;
    int connections = 0;
    load_result load;
    long rss_kib = -1;
};

// A goal of the report: one of its figures, or a ratio of two, and the bar
// it must reach (at least, or at most).
struct load_goal
{
    std::string name;
    double value = 0.0;
    double bar = 0.0;
    bool at_least = true;
};

struct load_report
{
    // The machine's online cores, and those this process may run on (taskset).
    long cores = 0;
    long usable_cores = 0;
    // Those the servers were given (the load generator had the rest); 0
    // when they shared all.
    long server_cores = 0;
    std::vector<throughput_row> rows;
    long idle_rss_kib = -1;
    std::vector<memory_phase> memory;
    std::vector<new_client_result> new_clients;
    // What an idle kept-alive connection adds to wsd's resident memory.
    double keep_alive_kib = -1;
    std::vector<held_result> held;
    std::vector<load_goal> goals;
    std::vector<busy_account_row> busy_accounts;
};

// The floor of a row: wsd's anonymous GetServiceCapabilities at the same
// connection count; nullptr when there is none.
const throughput_row *report_floor(const load_report &report, int connections);

void print_load_report(const load_report &report, FILE *out);

bool write_load_report_json(const load_report &report, const std::string &path, GError **error);
