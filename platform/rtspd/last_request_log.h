// When the process dies of a fatal error (GLib's assertions and fatal
// criticals end in abort()), the log names the last request rtspd took in:
// the client's address, the method and the request URI, which carries no
// credentials (never the Authorization header).
#pragma once

#include <gst/rtsp-server/rtsp-context.h>

#include <string>

// Installs the handler that writes the line on SIGABRT. Call once, early.
void last_request_log_install(void);

// Notes ctx's request, made by the client at peer, as the last one.
void last_request_note(const std::string &peer, const GstRTSPContext *ctx);

