// The MessageIDs of the messages discovery answered last. WS-Discovery sends
// a message more than once over UDP, each time with the same MessageID, and
// a receiver acts on it once; a replayed Probe draws no second answer either.
#pragma once

#include <stddef.h>

#include <deque>
#include <string>
#include <unordered_set>

class recent_messages
{
  public:
    explicit recent_messages(size_t capacity = 1024) : capacity(capacity) {}

    bool contains(const std::string &message_id) const { return known.count(message_id) > 0; }

    // Remembers message_id, forgetting the oldest one when capacity are held.
    void remember(const std::string &message_id);

  private:
    size_t capacity;
    std::deque<std::string> order; // oldest first
    std::unordered_set<std::string> known;
};
