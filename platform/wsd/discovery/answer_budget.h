// How many answers discovery may send: a token bucket for all of them and one
// per source address. A Probe's source address is the prober's word alone, so
// without a bound a flood of spoofed Probes would have the device send its
// larger answers wherever the flood names.
#pragma once

#include <glib.h>
#include <stdint.h>

#include <unordered_map>

// A bucket of up to capacity tokens refilled at rate tokens per second.
struct token_bucket
{
    double tokens;
    gint64 updated_us; // monotonic time of the last refill

    // Adds what has accrued since the last refill, up to capacity.
    void refill(gint64 now_us, double rate, double capacity);
};

struct answer_budget_limits
{
    double rate = 20;         // answers per second, in all
    double capacity = 32;     // answers at once, in all
    double source_rate = 2;   // answers per second to one address
    double source_capacity = 4;
    size_t sources = 1024;    // addresses remembered at most
};

class answer_budget
{
  public:
    explicit answer_budget(answer_budget_limits limits = {});

    // Whether an answer to address (IPv4, network order) could go out at now:
    // asked before a datagram is decoded, so that a flood costs no decoding.
    // Takes nothing.
    bool may_answer(uint32_t address, gint64 now_us);

    // Takes one answer to address from both budgets; false (taking nothing)
    // when either is empty, or address is new and no room is left for it.
    bool take(uint32_t address, gint64 now_us);

  private:
    // The bucket of address, NULL when it has none; made (full) when make is
    // set and there is room, after forgetting the full ones (a full bucket is
    // what a new address gets anyway).
    token_bucket *bucket_of(uint32_t address, gint64 now_us, bool make);

    answer_budget_limits limits;
    token_bucket all;
    std::unordered_map<uint32_t, token_bucket> per_source;
};
