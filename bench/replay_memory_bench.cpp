// The replay memory alone: fresh tokens of one account, Created to the
// second as most clients write it, from 1 to 16 threads at once, in the
// process's memory of the default size (full after the first 800,000 or so,
// so forgetting is in the figure too; past about 800,000 a second it holds
// less than a second of the account's traffic, and refusals are expected).
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "replay_memory.h"

namespace {

void one_account_created_to_the_second(benchmark::State &state)
{
    replay_memory *memory = replay_memory_process();
    const std::string account = "password-of-the-account";
    const guint8 digest[20] = {};
    // Every call of the function, for every thread, sends nonces of its own:
    // the memory is the same all along.
    static std::atomic<int> calls{0};
    std::string nonce = std::to_string(calls++) + "-";
    const size_t prefix = nonce.size();
    gint64 sent = 0;
    gint64 refused = 0;
    for (auto _ : state)
    {
        nonce.resize(prefix);
        nonce += std::to_string(sent++);
        const gint64 now = g_get_real_time();
        const gint64 created = now - now % G_USEC_PER_SEC;
        const std::string created_text = std::to_string(created / G_USEC_PER_SEC);
        const replay_token token = {reinterpret_cast<const guint8 *>(nonce.data()), nonce.size(),
                                    created_text.c_str(), digest, sizeof digest};
        refused += replay_memory_remember(memory, account, token, created, now) != REPLAY_FRESH;
    }
    state.SetItemsProcessed(sent);
    state.counters["refused"] = benchmark::Counter(static_cast<double>(refused), benchmark::Counter::kAvgThreads);
}

BENCHMARK(one_account_created_to_the_second)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

} // namespace
