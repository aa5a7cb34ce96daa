// A client that ends its side of the connection (shutdown for writing) right
// after its request expects the server to close once the answer is out.
// libmicrohttpd reads nothing while it answers, and with edge-triggered epoll
// it is not told again of an end of input that came meanwhile: it would hold
// the connection until the idle timeout.
#pragma once

#include <microhttpd.h>

// Once an answer is sent: when all the client sent is read and its side is
// ended, shuts down reading, which wakes libmicrohttpd to the end of input so
// it closes the connection (after any request it still holds).
void half_close_finish(MHD_Connection *connection);
