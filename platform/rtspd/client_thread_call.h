// Runs a function in the thread the server's clients are served in, and
// waits for it. What ends sessions or closes connections from another
// thread races the library's own handling of a connection that closes at
// that moment (1.22.0 then frees the client while the session's stream
// still sends through it); in the clients' thread the two take turns.
#pragma once

#include <gst/rtsp-server/rtsp-server.h>

// Calls call(data) in the clients' thread; returns once it returned, or
// after timeout_us (then it may still run later: data must outlive that).
void client_thread_call(GstRTSPServer *server, GSourceFunc call, gpointer data, gint64 timeout_us);
