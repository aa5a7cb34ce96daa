// The per-address slot an RTSP connection holds (connection_slots.h), kept
// with the connection: given back when it closes, moved to the tunnelled
// client's own address once wsd's relay names it.
#pragma once

#include <gst/rtsp-server/rtsp-client.h>

#include <string>

#include "connection_slots.h"

// client holds a slot of slots, taken for address; given back at the latest
// when client is freed. slots outlives every connection.
void client_slot_assign(GstRTSPClient *client, connection_slots *slots, const std::string &address);

// The connection has closed: its slot is free.
void client_slot_release(GstRTSPClient *client);

// The connection is a tunnel relayed for address: its slot counts there
// from now on. false when address holds its limit (the slot stays).
bool client_slot_move(GstRTSPClient *client, const std::string &address);
