// Equal media facts held once. Recordings of one camera at one setting hold
// media that plays alike (same tracks, often the same length), and at
// thousands of recordings one shared copy of their facts weighs far less
// than a copy each. Not safe from several threads: its owner locks.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_set>

#include "media_facts.h"

class media_facts_pool
{
  public:
    // facts, or the equal facts the pool already holds.
    std::shared_ptr<const media_facts> share(media_facts facts);
    std::shared_ptr<const media_facts> share(const std::shared_ptr<const media_facts> &facts);

    // Lets go of the facts nothing but the pool holds any more.
    void drop_unused(void);

    std::size_t size(void) const { return held_.size(); }

  private:
    struct facts_hash
    {
        std::size_t operator()(const std::shared_ptr<const media_facts> &facts) const;
    };
    struct facts_equal
    {
        bool operator()(const std::shared_ptr<const media_facts> &one,
                        const std::shared_ptr<const media_facts> &other) const;
    };
    std::unordered_set<std::shared_ptr<const media_facts>, facts_hash, facts_equal> held_;
};
