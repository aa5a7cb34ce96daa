/*
 * Holds one shared object for each distinct set of media facts, in a hash set that compares
 * contents rather than pointers. Callers store what share returns instead of their own copy, and
 * drop_unused later removes the sets that have no other owner.
 */
#include "media_facts_pool.h"

#include <functional>
#include <tuple>

namespace {

auto fields(const media_track &track)
{
    return std::tie(track.type, track.codec, track.width, track.height, track.frame_rate, track.bitrate);
}

} // namespace

// Frame rate, bitrate, track type and start are left out: facts differing only there share a
// bucket and facts_equal tells them apart. A field hashed here must also be compared there.
std::size_t media_facts_pool::facts_hash::operator()(const std::shared_ptr<const media_facts> &facts) const
{
    std::size_t hash = std::hash<gint64>()(facts->duration_us) ^ (facts->tracks.size() << 1);
    for (const media_track &track : facts->tracks)
        hash = hash * 31 + std::hash<std::string>()(track.codec) +
               static_cast<std::size_t>(track.width) * 7 + static_cast<std::size_t>(track.height);
    return hash;
}

bool media_facts_pool::facts_equal::operator()(const std::shared_ptr<const media_facts> &one,
                                               const std::shared_ptr<const media_facts> &other) const
{
    if (one->duration_us != other->duration_us || one->start_us != other->start_us ||
        one->tracks.size() != other->tracks.size())
        return false;
    for (std::size_t i = 0; i < one->tracks.size(); i++)
        if (fields(one->tracks[i]) != fields(other->tracks[i]))
            return false;
    return true;
}

std::shared_ptr<const media_facts> media_facts_pool::share(media_facts facts)
{
    facts.tracks.shrink_to_fit();
    return share(std::make_shared<const media_facts>(std::move(facts)));
}

// insert leaves the set as it is when equal facts are present, and its iterator then points to
// those.
std::shared_ptr<const media_facts> media_facts_pool::share(const std::shared_ptr<const media_facts> &facts)
{
    return *held_.insert(facts).first;
}

void media_facts_pool::drop_unused(void)
{
    for (auto at = held_.begin(); at != held_.end();)
        if (at->use_count() == 1)
            at = held_.erase(at);
        else
            ++at;
}
