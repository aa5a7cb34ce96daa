// The writers of one file in this process, served in the order they came, so
// that under a storm of writes none waits out its bound while later ones get
// through (std::timed_mutex promises no order).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

class writer_queue
{
  public:
    // Waits until every writer that came before has left, or until deadline;
    // true when it is this writer's turn (then it must leave()).
    bool enter_until(std::chrono::steady_clock::time_point deadline);

    // Ends the turn of the writer whose turn it is.
    void leave();

    // Writers in the queue, the one whose turn it is among them.
    size_t length();

  private:
    std::mutex lock;
    std::condition_variable turn;
    std::deque<unsigned long long> waiting; // the front is the writer whose turn it is
    unsigned long long next_ticket = 0;
};

// A turn in a writer_queue, left when this goes.
class writer_turn
{
  public:
    writer_turn() = default;
    explicit writer_turn(writer_queue *queue) : queue(queue) {}
    writer_turn(writer_turn &&other) noexcept : queue(other.queue) { other.queue = nullptr; }
    writer_turn &operator=(writer_turn &&other) noexcept
    {
        std::swap(queue, other.queue);
        return *this;
    }
    writer_turn(const writer_turn &) = delete;
    writer_turn &operator=(const writer_turn &) = delete;
    ~writer_turn()
    {
        if (queue)
            queue->leave();
    }

  private:
    writer_queue *queue = nullptr;
};
