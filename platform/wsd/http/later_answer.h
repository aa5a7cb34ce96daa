// An answer given after the handler has returned: a request that waits for
// something (a pull point's messages) holds its connection, suspended in
// libmicrohttpd, and no thread.
#pragma once

#include <mutex>

#include "http_exchange.h"

struct MHD_Connection;

class http_later_answer
{
  public:
    // Gives the answer, from any thread; only the first one given counts.
    // Returns whether this one did.
    bool give(http_answer answer);

    // The server's side: whether the answer is in yet; if not, the
    // connection is suspended until it is. Called on the connection's thread.
    bool taken_or_suspend(MHD_Connection *connection, http_answer *taken);

  private:
    std::mutex lock;
    bool given = false;
    http_answer answer;
    MHD_Connection *suspended = nullptr;
};
