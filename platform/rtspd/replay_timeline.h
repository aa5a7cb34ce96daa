// How a recording's media time (npt: offsets from the start of what plays)
// lies on the wall clock. A file plays one stretch of time from its start;
// a recording the device recorded plays its segments one after the other,
// the time between them (a gap: no data) left out. Pure, so that the checks
// of a PLAY's Range, the media's range conversion and the frames' recording
// times agree, and a fuzzer or a table of cases can take it whole.
#pragma once

#include <glib.h>

#include <vector>

// A stretch of recorded time: from clock_us (UTC, µs since the Unix epoch)
// for length_us.
struct replay_stretch
{
    gint64 clock_us;
    gint64 length_us;
};

class replay_timeline
{
public:
    // One stretch from start_us without end: a file's.
    replay_timeline(gint64 start_us);
    // The stretches in order, each played right after the one before; at
    // least one, none of negative length.
    explicit replay_timeline(std::vector<replay_stretch> stretches);

    gint64 start_us(void) const { return stretches_.front().clock_us; }

    // The offset at which the clock time plays: before the first stretch its
    // start, inside a gap the start of the next stretch, past the last one's
    // end as far past the media's end.
    gint64 offset_of(gint64 clock_us) const;

    // The clock time of an offset: in the stretch it falls in, counted from
    // its start; before the media or past its end, as far from the first
    // start or the last end. An offset up to near_us before a stretch
    // belongs to that stretch (at its start): a frame measured to begin a
    // hair before the segment it comes from.
    gint64 clock_of(gint64 offset_us, gint64 near_us = 0) const;

    // Which stretch the offset falls in, as clock_of counts it.
    std::size_t stretch_of(gint64 offset_us, gint64 near_us = 0) const;

    // Whether stretch index begins after a gap of more than gap_us since the
    // one before it.
    bool follows_gap(std::size_t index, gint64 gap_us) const;

private:
    std::vector<replay_stretch> stretches_;
    std::vector<gint64> offsets_; // where each stretch begins in the media
};
