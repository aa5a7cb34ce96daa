// The daemon's command line.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "socket_address.h"

struct wsd_options
{
    std::vector<socket_address> listen; // never empty after parsing
    std::string root = "/";
    std::vector<std::string> plugins;
    std::string users = "/etc/ws/users.conf";            // device path unless given
    bool users_given = false;                            // --users: a host path
    std::string recordings = "/etc/ws/onvif/recordings.conf"; // device path
    int threads = 4;
    bool print_capabilities = false;
    bool help = false;
};

// Parses argv (argv[0] is the program name). FALSE with error set when an
// option is unknown, lacks its value or has a bad one, or when arguments
// other than options are given.
gboolean options_parse(int argc, char **argv, wsd_options *options, GError **error);

// The text that --help prints.
std::string options_help(void);
