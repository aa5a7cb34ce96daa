// The header in which wsd's tunnel relay names a tunnelled client to rtspd.
#pragma once

// Names the client's numeric address to the RTSP server on the GET leg: every
// leg reaches it from the relay's loopback connection, and its login throttle
// counts per client.
constexpr const char tunnel_client_header[] = "X-Forwarded-For";
