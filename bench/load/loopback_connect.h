// Connecting a load client's socket to the server under test on 127.0.0.1.
#pragma once

// Binds fd to source (a loopback address) unless it is NULL, then connects
// it to 127.0.0.1:port. connect's result: 0, or -1 with errno set (EINPROGRESS
// for a non-blocking fd still connecting).
int loopback_connect(int fd, const char *source, int port);
