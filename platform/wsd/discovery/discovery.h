// WS-Discovery of the device (2005/04, over SOAP-over-UDP multicast on
// 239.255.255.250:3702): Hello on start and on a change, Bye on a clean stop,
// and answers to the Probes and Resolves that ask for it, each sent back to
// its sender; nothing at all while the device is not discoverable.
#pragma once

#include <glib.h>
#include <netinet/in.h>

#include "discovery_target.h"

struct discovery_setup
{
    discovery_target target;
    in_addr interface_address = {htonl(INADDR_ANY)}; // joins and sends on it; ANY: the system's choice
    bool discoverable = true; // false: no Hello, Bye or answer at all
};

struct discovery;

// Joins the multicast group, announces the device with a Hello and answers in
// a thread of its own. NULL with error set when the port or group cannot be
// had. Call with the signals the process waits for blocked.
discovery *discovery_start(discovery_setup setup, GError **error);

// Hands discovery what the device offers now and whether it is discoverable,
// from any thread, and waits (a few seconds at most) until the loop has taken
// it in: from then on Probes are answered (or not) by it. A discoverable
// device says Hello with it first.
void discovery_change(discovery *discovery, discovery_target target, bool discoverable);

// Stops answering, says Bye and frees discovery.
void discovery_stop(discovery *discovery);
