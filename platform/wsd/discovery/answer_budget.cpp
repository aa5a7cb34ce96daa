/*
 * Limits answers with token buckets, one for all sources together and one for each source address;
 * an answer needs a whole token in both. Buckets refill from the time passed in whenever they are
 * consulted, so no timer is needed.
 */
#include "answer_budget.h"

#include <algorithm>

void token_bucket::refill(gint64 now_us, double rate, double capacity)
{
    // At a rate of 2, half a second adds one token, never going above capacity.
    if (now_us > updated_us)
        tokens = std::min(capacity, tokens + rate * static_cast<double>(now_us - updated_us) / G_USEC_PER_SEC);
    // A time earlier than the last one adds nothing and does not move the mark back, so no
    // interval is credited twice.
    updated_us = std::max(updated_us, now_us);
}

answer_budget::answer_budget(answer_budget_limits limits) : limits(limits), all{limits.capacity, 0}
{
}

// NULL means an unknown source when make is false, and no room for a new one when it is true.
token_bucket *answer_budget::bucket_of(uint32_t address, gint64 now_us, bool make)
{
    auto found = per_source.find(address);
    if (found != per_source.end())
    {
        found->second.refill(now_us, limits.source_rate, limits.source_capacity);
        return &found->second;
    }
    if (!make)
        return nullptr;
    if (per_source.size() >= limits.sources)
    {
        for (auto each = per_source.begin(); each != per_source.end();)
        {
            each->second.refill(now_us, limits.source_rate, limits.source_capacity);
            // A full bucket equals a new one, so forgetting it loses nothing; sources still short
            // of tokens are kept.
            each = each->second.tokens >= limits.source_capacity ? per_source.erase(each) : std::next(each);
        }
        if (per_source.size() >= limits.sources)
            return nullptr;
    }
    return &per_source.emplace(address, token_bucket{limits.source_capacity, now_us}).first->second;
}

bool answer_budget::may_answer(uint32_t address, gint64 now_us)
{
    all.refill(now_us, limits.rate, limits.capacity);
    if (all.tokens < 1)
        return false;
    const token_bucket *source = bucket_of(address, now_us, false);
    // An unknown source would start with a full bucket. Nothing is reserved, so take may still
    // refuse.
    return !source || source->tokens >= 1;
}

bool answer_budget::take(uint32_t address, gint64 now_us)
{
    all.refill(now_us, limits.rate, limits.capacity);
    if (all.tokens < 1)
        return false;
    token_bucket *source = bucket_of(address, now_us, true);
    if (!source || source->tokens < 1)
        return false;
    // Both are charged only after both checks passed, so a refusal costs no tokens.
    source->tokens -= 1;
    all.tokens -= 1;
    return true;
}
