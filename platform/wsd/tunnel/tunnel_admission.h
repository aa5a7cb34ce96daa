// Who may open a tunnel leg. A tunnel is its client's: its POST legs must
// come from the address its GET leg came from, or anyone who saw the cookie
// could speak RTSP on the client's behalf once a POST leg has closed. GET
// legs never joined by a POST leg hold a tunnel's room for nothing: one
// address holds only a few of them, and when every tunnel is taken the one
// that has waited longest for its first POST leg makes way for a newcomer.
// Used with the relay's lock held.
#pragma once

#include <string>

#include "tunnel_state.h"

// Unpaired tunnels one client address may hold at once.
constexpr unsigned unpaired_tunnels_per_address = 4;

// 0 when a GET leg from client_address may open a tunnel now (room made if
// need be), else the HTTP status it is refused with.
unsigned tunnel_admission_get(tunnel_relay *relay, const std::string &client_address);

// 0 when a POST leg from client_address may await its GET leg's answer,
// else the HTTP status it is refused with: like unpaired tunnels, awaiting
// POST legs are few per address and no more than the tunnels in all.
unsigned tunnel_admission_awaiting_post(const tunnel_relay *relay, const std::string &client_address);

// Whether a POST leg from client_address may join joined.
bool tunnel_admission_post(const tunnel *joined, const std::string &client_address);
