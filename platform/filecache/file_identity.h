// What tells one version of a file from another without reading it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

// The inode and size of a file, and the times of its last change. The change
// time is part of it because no program can set it: a rewrite in place that
// keeps the size and puts the old modification time back (cp -p, touch -r,
// tar over an existing file), or a chmod that makes the file unreadable, still
// shows.
struct file_identity
{
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
};

file_identity file_identity_from(const struct stat &status);

bool operator==(const file_identity &a, const file_identity &b);
inline bool operator!=(const file_identity &a, const file_identity &b) { return !(a == b); }

// The identity of the open file fd; false when fstat fails.
bool file_identity_of(int fd, file_identity *identity);

// True when any later change of the file is bound to show in its times: both
// lie before now (of CLOCK_REALTIME_COARSE, the clock the kernel stamps files
// with) by the file system's granularity, a second when the nanoseconds are
// zero. A file changed within the current tick may change again under the
// same times.
bool file_identity_settled(const file_identity &identity, const timespec &now);
