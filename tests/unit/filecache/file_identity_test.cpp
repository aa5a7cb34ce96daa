// Every part of a file's identity tells two versions apart.
#include "file_identity.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// Each case bumps one field in a copy of the same status and requires the two identities to
// differ, so a failure points to the one part that the comparison overlooks.
TEST(FileIdentity, AnyChangedPartMakesAnotherFile)
{
    struct stat base = {};
    base.st_dev = 8;
    base.st_ino = 1234;
    base.st_size = 42;
    base.st_mtim = {1700000000, 500};
    base.st_ctim = {1700000001, 600};
    // Checked first, since the inequalities below would prove nothing if equal statuses already
    // gave unequal identities.
    ASSERT_EQ(file_identity_from(base), file_identity_from(base));

    struct
    {
        const char *what;
        std::function<void(struct stat &)> change;
    } const cases[] = {
        {"device", [](struct stat &s) { s.st_dev++; }},
        {"inode", [](struct stat &s) { s.st_ino++; }},
        {"size", [](struct stat &s) { s.st_size++; }},
        {"modification second", [](struct stat &s) { s.st_mtim.tv_sec++; }},
        {"modification nanosecond", [](struct stat &s) { s.st_mtim.tv_nsec++; }},
        {"change second", [](struct stat &s) { s.st_ctim.tv_sec++; }},
        {"change nanosecond", [](struct stat &s) { s.st_ctim.tv_nsec++; }},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps the changes from adding up: in the inode case st_ino
        // goes from 1234 to 1235 while st_dev is still 8.
        struct stat changed = base;
        c.change(changed);
        EXPECT_NE(file_identity_from(base), file_identity_from(changed));
    }

    // What is not part of it changes nothing: the access time moves on reads.
    struct stat read = base;
    read.st_atim.tv_sec++;
    EXPECT_EQ(file_identity_from(base), file_identity_from(read));
}

// Both times must lie before now, and a time with zero nanoseconds is compared by its second
// alone: with now at 1700000000 s and 500 ns, a time of 1700000000 s and 0 ns is not settled
// although it is 500 ns older, while 1699999999 s and 0 ns is.
TEST(FileIdentity, SettledOnceTheClockHasPassedItsTimes)
{
    const timespec now = {1700000000, 500};
    struct
    {
        const char *what;
        timespec modified;
        timespec changed;
        bool settled;
    } const cases[] = {
        {"both before", {1700000000, 499}, {1700000000, 499}, true},
        {"modified in this tick", {1700000000, 500}, {1700000000, 499}, false},
        {"changed in this tick", {1700000000, 499}, {1700000000, 500}, false},
        // Whole seconds: a later change within the second keeps them.
        {"modified in this second", {1700000000, 0}, {1699999999, 0}, false},
        {"changed in this second", {1699999999, 0}, {1700000000, 0}, false},
        {"both in the second before", {1699999999, 0}, {1699999999, 0}, true},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        struct stat status = {};
        status.st_mtim = c.modified;
        status.st_ctim = c.changed;
        EXPECT_EQ(file_identity_settled(file_identity_from(status), now), c.settled);
    }
}

} // namespace
