/*
 * Converts between wall clock and media offsets by walking the stretches beside a running sum of
 * their lengths, built once in the constructor. Both directions rely on the stretches being in
 * clock order.
 */
#include "replay_timeline.h"

#include <algorithm>

namespace {

// A file's one stretch: longer than any recording, short enough to add to.
constexpr gint64 endless_us = G_MAXINT64 / 4;

} // namespace

replay_timeline::replay_timeline(gint64 start_us) : replay_timeline(std::vector<replay_stretch>{{start_us, endless_us}})
{
}

replay_timeline::replay_timeline(std::vector<replay_stretch> stretches) : stretches_(std::move(stretches))
{
    if (stretches_.empty())
        stretches_.push_back({0, endless_us});
    gint64 offset = 0;
    for (replay_stretch &stretch : stretches_)
    {
        // Capped at a quarter of the range, so the sum below cannot overflow. Lengths 10, 0 and 5
        // give offsets 0, 10 and 10.
        stretch.length_us = std::clamp<gint64>(stretch.length_us, 0, endless_us);
        offsets_.push_back(offset);
        offset = std::min(offset + stretch.length_us, endless_us);
    }
}

// With stretches 100 to 110 and 150 to 155, clock 120 gives 10, 152 gives 12 and 160 gives 20.
gint64 replay_timeline::offset_of(gint64 clock_us) const
{
    for (std::size_t i = 0; i < stretches_.size(); i++)
    {
        const replay_stretch &stretch = stretches_[i];
        if (clock_us < stretch.clock_us)
            return offsets_[i];
        if (clock_us - stretch.clock_us < stretch.length_us)
            return offsets_[i] + (clock_us - stretch.clock_us);
    }
    const replay_stretch &last = stretches_.back();
    return offsets_.back() + (clock_us - last.clock_us);
}

std::size_t replay_timeline::stretch_of(gint64 offset_us, gint64 near_us) const
{
    // The last stretch that begins at or before the offset (or near after it).
    std::size_t index = 0;
    // Empty stretches are passed over, as they share their offset with the next one.
    for (std::size_t i = 1; i < stretches_.size(); i++)
        if (offsets_[i] <= offset_us + near_us && stretches_[i].length_us > 0)
            index = i;
    return index;
}

gint64 replay_timeline::clock_of(gint64 offset_us, gint64 near_us) const
{
    const std::size_t index = stretch_of(offset_us, near_us);
    // Can be negative through near_us: offset 9 with near 2 picks a stretch beginning at 10.
    const gint64 into = offset_us - offsets_[index];
    // A frame a hair before its stretch is at the stretch's start.
    return stretches_[index].clock_us + (index > 0 ? std::max<gint64>(into, 0) : into);
}

bool replay_timeline::follows_gap(std::size_t index, gint64 gap_us) const
{
    if (index == 0 || index >= stretches_.size())
        return false;
    const replay_stretch &before = stretches_[index - 1];
    // Strictly more: a gap of exactly gap_us does not count.
    return stretches_[index].clock_us - (before.clock_us + before.length_us) > gap_us;
}
