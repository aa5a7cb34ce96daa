// The relay thread: moves the bytes between every leg and its connection to
// the RTSP server, reads the RTSP server's answers to the GET legs, notices
// clients leaving, ends tunnels unpaired too long, and frees what nobody holds.
#pragma once

struct tunnel_relay;

// Runs until the relay is stopping.
void tunnel_traffic_run(tunnel_relay *relay);
