// SIGTERM and SIGINT as events of the main loop: blocked in every thread and
// read from a signalfd, so that a GStreamer thread cannot take one with the
// default action.
#pragma once

#include <glib.h>

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, and so in every
// thread started after it, and ignores SIGPIPE. Call before any other thread
// exists. FALSE with error set when they cannot be blocked.
gboolean stop_signals_block(GError **error);

// Calls stopped on the default main context when SIGTERM or SIGINT arrives
// (SIGHUP is taken and ignored: the files are followed anyway). FALSE with
// error set when the signals cannot be read.
gboolean stop_signals_watch(void (*stopped)(gpointer), gpointer data, GError **error);
