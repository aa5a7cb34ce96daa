// Busy accounts against wsd's replay memory: one account signing with
// Created to the second over many connections, and many accounts at once.
// Each case counts what was answered and refused, sends the first, a middle
// and the last token of the run again (each must be refused), and the
// many-accounts case, run second, also measures what a further remembered
// token costs in resident memory.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "load_case.h"
#include "load_options.h"

// The most resident memory a remembered token may cost.
constexpr double goal_bytes_per_remembered_token = 64.0;

struct busy_account_row
{
    std::string name;
    int accounts = 1;
    int connections = 1;
    load_result result;
    int replays_sent = 0;
    int replays_refused = 0;
    // Growth of wsd's resident memory over the case per answered request;
    // negative when not measured.
    double bytes_per_token = -1.0;
};

// Runs the cases against the daemon target, whose users file is users_file
// (host path): the many-accounts case adds its users there and has wsd
// reload them (SIGHUP).
std::vector<busy_account_row> measure_busy_accounts(const load_target &target, const std::string &users_file,
                                                    const load_options &options);

void print_busy_accounts(const std::vector<busy_account_row> &rows, FILE *out);

// The rows as a JSON array.
std::string busy_accounts_json(const std::vector<busy_account_row> &rows);
