// Answers waiting for their time to go out. A Target Service waits a random
// time of up to APP_MAX_DELAY before it answers a multicast Probe or Resolve,
// so that devices on one network do not all answer at once; the discovery
// loop keeps the waiting answers here instead of sleeping (or holding a
// thread) for each.
#pragma once

#include <glib.h>
#include <netinet/in.h>
#include <stddef.h>

#include <queue>
#include <string>
#include <vector>

struct pending_answer
{
    gint64 due_us; // monotonic
    sockaddr_in destination;
    std::string datagram;
};

class pending_answers
{
  public:
    explicit pending_answers(size_t capacity = 64) : capacity(capacity) {}

    // Keeps answer until its time; false (dropping it) when capacity wait.
    bool add(pending_answer answer);

    // The time the first waiting answer is due; G_MAXINT64 when none waits.
    gint64 next_due_us(void) const;

    // Moves the answers due at now_us (earliest first) to *due.
    void take_due(gint64 now_us, std::vector<pending_answer> *due);

  private:
    struct later_first
    {
        bool operator()(const pending_answer &a, const pending_answer &b) const { return a.due_us > b.due_us; }
    };

    size_t capacity;
    std::priority_queue<pending_answer, std::vector<pending_answer>, later_first> waiting;
};
