#include "replay/replay_uri_host.h"

#include <cstring>

char *replay_uri_cut_host(char *address)
{
    char *scheme_end = strstr(address, "://");
    if (scheme_end == nullptr)
        return nullptr;
    char *host = scheme_end + strlen("://");

    if (strchr(host, ']') != nullptr) {
        // IPv6 literal: only a ":" right behind a "]" starts a port.
        if (char *bracket_port = strstr(host, "]:"))
            bracket_port[1] = '\0';
    } else if (char *port = strchr(host, ':')) {
        *port = '\0';
    }
    return host;
}
