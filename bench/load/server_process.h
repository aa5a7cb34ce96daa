// A server process that announces "listening on http://ADDR:PORT" on its
// standard output: wsd, or the bare gSOAP server. Its standard error goes to
// a log file; it is stopped with SIGTERM and reaped at the end.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

class server_process
{
  public:
    // Starts argv and waits (10 s at most) for the announcement; port() is 0
    // when none came.
    server_process(const std::vector<std::string> &argv, const std::string &log_path);
    ~server_process();
    server_process(const server_process &) = delete;
    server_process &operator=(const server_process &) = delete;

    int port() const
    {
        return listening_port;
    }

    GPid pid() const
    {
        return child;
    }

  private:
    GPid child = 0;
    int listening_port = 0;
};

// The first lines of the text file at path (a server's log), for a report of
// what went wrong; empty when it cannot be read.
std::string text_file_head(const std::string &path, size_t lines);
