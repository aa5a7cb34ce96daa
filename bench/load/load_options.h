// What a zoz_load run does and for how long. Every figure has a default that
// keeps `make bench` within a few minutes on two cores; the environment
// (ZOZ_LOAD_*) changes the defaults and the command line overrides both.
#pragma once

#include <glib.h>

#include <string>

struct load_options
{
    // Each throughput case runs this long, and stops sooner after
    // case_requests answers.
    double case_seconds = 2.0;
    gint64 case_requests = 1000000;
    // Mixed requests in each of the two memory phases, each bounded by
    // memory_phase_seconds.
    gint64 memory_requests = 100000;
    double memory_phase_seconds = 120.0;
    // The new-client measurement: this long on each of the two daemons
    // states, at most new_client_requests connections.
    double new_client_seconds = 1.0;
    gint64 new_client_requests = 5000;
    // Where the JSON copy of the report goes; empty: nowhere.
    std::string json_path;
};

// Fills options from the environment, then from argv; false (with error set)
// on a value that does not parse or is out of range.
bool load_options_parse(load_options *options, int *argc, char ***argv, GError **error);
