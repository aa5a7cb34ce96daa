// The listening sockets: one per --listen address, all at rtsp.conf's port,
// each accepted connection handed to the replay server.
#pragma once

#include <string>
#include <vector>

#include "replay_server.h"

// Binds and listens on every address and attaches their accept sources to the
// default main context; prints "listening on rtsp://ADDR:PORT" for each.
// FALSE with the error set when an address does not parse or cannot be bound.
gboolean rtsp_listeners_start(ReplayServer *server, const std::vector<std::string> &addresses, guint16 port,
                              GError **error);
