/*
 * Builds identities from stat results, compares them field by field, and judges whether both
 * recorded times are old enough for a later change to show.
 */
#include "file_identity.h"

namespace {

bool same_time(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool before(const timespec &time, const timespec &now)
{
    // Zero nanoseconds may mean whole-second stamps, so that second must have passed: a stamp of
    // 100 s is not before 100.9 s, but is before 101.0 s.
    if (time.tv_nsec == 0)
        return time.tv_sec < now.tv_sec;
    return time.tv_sec < now.tv_sec || (time.tv_sec == now.tv_sec && time.tv_nsec < now.tv_nsec);
}

} // namespace

file_identity file_identity_from(const struct stat &status)
{
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

bool operator==(const file_identity &a, const file_identity &b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && same_time(a.modified, b.modified) &&
           same_time(a.changed, b.changed);
}

bool file_identity_of(int fd, file_identity *identity)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return false;
    *identity = file_identity_from(status);
    return true;
}

bool file_identity_settled(const file_identity &identity, const timespec &now)
{
    return before(identity.modified, now) && before(identity.changed, now);
}
