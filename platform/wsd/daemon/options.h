// The daemon's command line.
#pragma once

#include <glib.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "socket_address.h"

// What one client, and all of them together, may take of the server.
struct http_limits
{
    unsigned connections = 512;             // open connections in all
    unsigned connections_per_address = 32;  // open connections from one client address
    unsigned idle_seconds = 10;             // a connection without traffic is closed
    unsigned first_byte_seconds = 3;        // from accepting to a new connection's first byte
    unsigned head_seconds = 5;              // then to the whole head of its request
    unsigned request_seconds = 30;          // for a request to arrive whole
    size_t body_bytes = 64 * 1024;          // request body
    unsigned xml_depth = 32;                // element nesting of the whole envelope
    unsigned tunnels = 64;                  // RTSP-over-HTTP tunnels open at once
    unsigned tunnel_pairing_seconds = 10;   // a tunnel without its POST leg is ended after this
};

struct wsd_options
{
    std::vector<socket_address> listen;     // plain HTTP; never empty after parsing unless TLS is asked
    std::vector<socket_address> listen_tls; // HTTPS
    std::string tls_cert;                   // PEM files, needed with listen_tls
    std::string tls_key;
    http_limits limits;
    std::string root = "/";
    std::vector<std::string> plugins;
    std::string users = "/etc/ws/users.conf";            // device path unless given
    bool users_given = false;                            // --users: a host path
    std::string recordings = "/etc/ws/onvif/recordings.conf"; // device path
    int threads = 1;                        // the CPUs the process may use unless given
    unsigned replay_memory_mib = 32;        // remembered WS-Security tokens
    bool discovery = false;                 // announce and answer WS-Discovery
    in_addr discovery_interface = {htonl(INADDR_ANY)}; // multicast on it; ANY: the system's choice
    bool syslog = false;                    // log to syslog instead of stderr
    std::vector<std::string> advertise;     // normalised URLs: none, one for all, or one per listener
    bool access_log = false;                // a line per answered request
    GLogLevelFlags log_level = G_LOG_LEVEL_MESSAGE; // the least severe level logged
    std::string pid_file;                   // host path written while serving; empty: none
    std::string media_probe;                // host path of the media-facts probe; empty: the one built
    bool print_capabilities = false;
    bool help = false;
};

// Parses argv (argv[0] is the program name). FALSE with error set when an
// option is unknown, lacks its value or has a bad one, or when arguments
// other than options are given.
gboolean options_parse(int argc, char **argv, wsd_options *options, GError **error);

// The text that --help prints.
std::string options_help(void);
