// The disk budget of the recordings: how much of the file system they may
// fill, and which closed segments go, oldest first, once they fill more.
#pragma once

#include <glib.h>

#include <vector>

// A file system's size and the bytes an unprivileged writer may still add,
// as statvfs tells them.
struct file_system_space
{
    guint64 size = 0;
    guint64 available = 0;
};

// The share of the file system the default budget leaves free: the
// recordings grow until a tenth of it is left, whatever else uses it.
inline constexpr guint64 disk_budget_free_share_divisor = 10;

// The default budget: what the recordings use now and what is free, less a
// tenth of the file system; never below nothing.
guint64 disk_budget_default(const file_system_space &space, guint64 recorded_bytes);

struct budget_segment
{
    gint64 start_us = 0; // its first frame, wall clock
    guint64 bytes = 0;
    bool open = false; // being written: never removed
};

// The indices of the segments (of every recording, in any order) that go so
// that the rest fits budget: closed ones, oldest first, no more than needed.
// When removing every closed one still leaves too much, they all go.
std::vector<size_t> disk_budget_excess(const std::vector<budget_segment> &segments, guint64 budget);
