// A SETUP into a session that streams already must keep the session's lower
// transport. The library (1.22.0) would switch the stream's transport in
// place while its data still goes out the old way: a UDP transport set into
// a session playing over TCP leaves the TCP sender without its channel, and
// the process aborts ("'data_seq' should not be NULL").
#pragma once

#include <gst/rtsp-server/rtsp-session.h>

// TRUE when session (NULL: a new one) holds no transport yet, or only
// transports of the same family (TCP, UDP, multicast) as chosen, the
// transport the library took from the SETUP's Transport header.
gboolean setup_transport_keeps_family(GstRTSPSession *session, const GstRTSPTransport *chosen);
