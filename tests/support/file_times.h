// A file's times for the tests of readers that keep files between reads:
// set by hand, to show what they make of new contents under the same times,
// and waited for, since they keep a file only once its times are settled.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "file_identity.h"

inline struct stat status_of(const std::string &host_path)
{
    struct stat status = {};
    EXPECT_EQ(stat(host_path.c_str(), &status), 0) << host_path;
    return status;
}

// The change time cannot be set: it moves to now.
inline void set_modification_time(const std::string &host_path, const timespec &modified)
{
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    EXPECT_EQ(utimensat(AT_FDCWD, host_path.c_str(), times, 0), 0) << host_path;
}

// Waits until the clock files are stamped with has passed the file's times,
// so that a reader may keep it: at most a tick, or a second on a file system
// that keeps whole seconds. Bounded all the same.
inline void wait_until_settled(const std::string &host_path)
{
    const file_identity identity = file_identity_from(status_of(host_path));
    for (int attempt = 0; attempt < 3000; attempt++)
    {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (file_identity_settled(identity, now))
            return;
        usleep(1000);
    }
    ADD_FAILURE() << "the clock did not pass the times of " << host_path;
}
