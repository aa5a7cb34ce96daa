/*
 * Decides admission by counting what the relay holds on each call, so no separate counter has to
 * be kept in step. A GET leg may be let in by ending another tunnel; the POST checks change
 * nothing.
 */
#include "tunnel_admission.h"

namespace {

// ever_paired outlasts the POST leg, so a tunnel between two POST legs is neither counted nor
// ended.
bool never_paired(const tunnel &each)
{
    return !each.post && !each.ever_paired;
}

} // namespace

unsigned tunnel_admission_get(tunnel_relay *relay, const std::string &client_address)
{
    unsigned from_address = 0;
    tunnel *longest_waiting = nullptr;
    for (const auto &each : relay->tunnels)
    {
        tunnel *current = each.second.get();
        if (!never_paired(*current))
            continue;
        if (current->client_address == client_address)
            from_address++;
        if (!longest_waiting || current->unpaired_since < longest_waiting->unpaired_since)
            longest_waiting = current;
    }
    // With 4 waiting, a fifth is refused even if there is room, before it can displace another
    // tunnel.
    if (from_address >= unpaired_tunnels_per_address)
        return MHD_HTTP_SERVICE_UNAVAILABLE;
    if (relay->tunnels.size() < relay->limits.tunnels)
        return 0;
    if (!longest_waiting)
        return MHD_HTTP_SERVICE_UNAVAILABLE;
    // Done after the loop, as tunnel_end takes the tunnel out of the map walked there.
    tunnel_end(relay, longest_waiting, MHD_HTTP_SERVICE_UNAVAILABLE);
    return 0;
}

unsigned tunnel_admission_awaiting_post(const tunnel_relay *relay, const std::string &client_address)
{
    unsigned awaiting = 0;
    unsigned from_address = 0;
    for (const auto &leg : relay->legs)
    {
        if (!leg->awaiting_get || leg->ended)
            continue;
        awaiting++;
        if (leg->client_address == client_address)
            from_address++;
    }
    // Unlike for a GET leg, no waiting leg is ended to make room.
    if (from_address >= unpaired_tunnels_per_address || awaiting >= relay->limits.tunnels)
        return MHD_HTTP_SERVICE_UNAVAILABLE;
    return 0;
}

bool tunnel_admission_post(const tunnel *joined, const std::string &client_address)
{
    return joined->client_address == client_address;
}
