// rtspd's command line.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "multicast_groups.h"
#include "recordings.h"

struct rtspd_options
{
    std::string root = "/";
    std::vector<std::string> listen; // addresses; 127.0.0.1 when none is given
    std::string users;               // host path; empty: the device root's /etc/ws/users.conf
    std::string recordings = recordings_default_config_path; // device path, as wsd's --recordings
    guint max_connections = 256;
    guint max_connections_per_address = 32; // IPv6: per /64
    guint max_sessions = 0; // streamed at once; 0: what this machine carries (session_capacity.h)
    guint max_sessions_per_user = 16;
    guint idle_timeout = 30; // seconds a connection without session may stay silent
    multicast_groups multicast = multicast_groups_default;
};

// FALSE with the error set on a bad command line; argv keeps what is not an option.
gboolean rtspd_options_parse(int *argc, char ***argv, rtspd_options *options, GError **error);
