#include "descriptor_budget.h"

namespace {

// Standard streams, the log, the users file, randomness and whatever the
// libraries keep open.
constexpr rlim_t process_descriptors = 16;
// A listening socket and its acceptor's wake-up descriptor.
constexpr rlim_t listener_descriptors = 2;
// A thread's epoll and wake-up descriptors, and the folder, lock, temporary
// and read descriptors of a configuration file written while it answers.
constexpr rlim_t thread_descriptors = 2 + 4;
// What a thread is worth at the least: fewer threads serve more then.
constexpr rlim_t connections_per_thread = 4;

} // namespace

unsigned descriptor_budget_connections(unsigned wanted, size_t listeners, unsigned threads, rlim_t open_files)
{
    if (listeners == 0 || open_files == RLIM_INFINITY)
        return wanted;
    const rlim_t reserved =
        process_descriptors + static_cast<rlim_t>(listeners) * (listener_descriptors + threads * thread_descriptors);
    if (open_files <= reserved)
        return 0;
    const rlim_t each = (open_files - reserved) / listeners;
    return each < wanted ? static_cast<unsigned>(each) : wanted;
}

unsigned descriptor_budget_threads(unsigned wanted, size_t listeners, rlim_t open_files)
{
    if (listeners == 0 || open_files == RLIM_INFINITY)
        return wanted;
    unsigned threads = wanted;
    while (threads > 1 && descriptor_budget_connections(~0u, listeners, threads, open_files) <
                              threads * connections_per_thread)
        threads--;
    return threads;
}
