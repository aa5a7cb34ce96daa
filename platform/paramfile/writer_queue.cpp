#include "writer_queue.h"

#include <algorithm>

bool writer_queue::enter_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(lock);
    const unsigned long long ticket = next_ticket++;
    waiting.push_back(ticket);
    if (turn.wait_until(guard, deadline, [&] { return waiting.front() == ticket; }))
        return true;
    // Not at the front (else the wait would have ended true): others keep their order.
    waiting.erase(std::find(waiting.begin(), waiting.end(), ticket));
    return false;
}

void writer_queue::leave()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        waiting.pop_front();
    }
    turn.notify_all();
}

size_t writer_queue::length()
{
    std::lock_guard<std::mutex> guard(lock);
    return waiting.size();
}
