// The writers of one file take their turns in the order they came, and one
// that gives up leaves the others' order as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "writer_queue.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr auto generous = std::chrono::seconds(30);

// Spins (bounded) until predicate holds.
template <typename predicate> bool eventually(predicate holds)
{
    const auto give_up = clock_type::now() + generous;
    while (!holds())
    {
        if (clock_type::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(writer_queue, turns_go_in_the_order_writers_came)
{
    writer_queue queue;
    ASSERT_TRUE(queue.enter_until(clock_type::now() + generous));
    std::mutex order_lock;
    std::vector<int> order;
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; i++)
    {
        writers.emplace_back([&, i] {
            if (!queue.enter_until(clock_type::now() + generous))
                return;
            {
                std::lock_guard<std::mutex> guard(order_lock);
                order.push_back(i);
            }
            queue.leave();
        });
        // The next comes only once this one waits in the queue.
        ASSERT_TRUE(eventually([&] { return queue.length() == static_cast<size_t>(i) + 2; }));
    }
    queue.leave();
    for (auto &writer : writers)
        writer.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(writer_queue, a_writer_that_gives_up_leaves_the_others_in_order)
{
    writer_queue queue;
    ASSERT_TRUE(queue.enter_until(clock_type::now() + generous));
    std::atomic<bool> later_had_its_turn{false};
    std::thread later([&] {
        if (queue.enter_until(clock_type::now() + generous))
        {
            later_had_its_turn = true;
            queue.leave();
        }
    });
    ASSERT_TRUE(eventually([&] { return queue.length() == 2; }));
    // Its bound passes while the turn is taken.
    EXPECT_FALSE(queue.enter_until(clock_type::now() + std::chrono::milliseconds(20)));
    queue.leave();
    later.join();
    EXPECT_TRUE(later_had_its_turn);
    // Nobody is left in the queue: a newcomer's turn comes at once.
    EXPECT_TRUE(queue.enter_until(clock_type::now()));
    queue.leave();
}

TEST(writer_turn, leaves_when_it_goes_and_not_twice_when_moved)
{
    writer_queue queue;
    {
        ASSERT_TRUE(queue.enter_until(clock_type::now() + generous));
        writer_turn first(&queue);
        writer_turn moved(std::move(first));
    }
    EXPECT_TRUE(queue.enter_until(clock_type::now()));
    queue.leave();
}

} // namespace
