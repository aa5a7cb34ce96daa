// What a read keeps of a file for the next reads: used again, with no file
// opened, while the file is the same; read again after any change and after
// a write; never shared with the caller; failures as an uncached read gives
// them.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "file_times.h"
#include "folder_opens.h"
#include "param_file.h"
#include "temporary_device_root.h"

namespace {

// Reads and writes go through param_file to files under a temporary device root, while a watch on
// the folder counts opens of replay.conf to tell a kept result from a fresh read. The usual course
// is to put a file, wait until its times are settled, read it so that it is kept, then change it
// and read again. Without the wait a file may be too fresh to be kept, and the test would not
// reach the cache. Taking the count also resets it, so the order of reads and takes matters. The
// last test drops the counting and runs readers against writers.
constexpr const char *group = "ReplayConfiguration";
constexpr const char *key = "SessionTimeout";

class ParamFileCache : public TemporaryDeviceRoot
{
protected:
    void SetUp() override
    {
        // Has to come first: host() below gives a path inside the root that the base class sets
        // up.
        TemporaryDeviceRoot::SetUp();
        opens = std::make_unique<folder_opens>(host(replay_folder));
    }

    // The session timeout, or the error's code and message.
    std::string read_timeout(const char *path = replay_conf) const
    {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar *value = nullptr;
        // Success and failure come back as one string, so a test can compare either with a single
        // check. The message matters too: a folder and an oversized file share code 4 and differ
        // only in their text.
        if (!param_file_get_key_value_pairs_from_group(&error, path, group, key, G_TYPE_STRING, &value, nullptr))
            return "error " + std::to_string(error->code) + ": " + error->message;
        return value;
    }

    static gboolean write_timeout(const char *value)
    {
        g_autoptr(GError) error = nullptr;
        // A write takes the string itself where a read takes the address of a pointer; in both, a
        // null ends the list of keys.
        return param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, key, G_TYPE_STRING, value,
                                                             nullptr);
    }

    // Counts the opens since the previous call. Calls that ignore the result are there to reset
    // it.
    int replay_conf_opens() const { return opens->take("replay.conf"); }

    std::unique_ptr<folder_opens> opens;
};

TEST_F(ParamFileCache, ASecondReadOpensNoFile)
{
    put(replay_conf, "[ReplayConfiguration]\nSessionTimeout=PT30S\n[Recording-1]\n");
    wait_until_settled(host(replay_conf));
    EXPECT_EQ(read_timeout(), "PT30S");
    EXPECT_EQ(replay_conf_opens(), 1);

    EXPECT_EQ(read_timeout(), "PT30S");
    // The group query of a replay URI request, on the same kept file.
    g_autoptr(GError) error = nullptr;
    // With no key named, the call only asks whether the group exists. It has to leave the error
    // unset, as the next call is handed the same one.
    EXPECT_TRUE(param_file_get_key_value_pairs_from_group(&error, replay_conf, "Recording-1", nullptr));
    EXPECT_FALSE(param_file_get_key_value_pairs_from_group(&error, replay_conf, "Recording-2", nullptr));
    EXPECT_EQ(replay_conf_opens(), 0);
}

// Every group's session timeout as read_groups_unkept hands it out, or the
// error's code.
std::string timeouts_unkept(const char *path = replay_conf)
{
    // The values arrive in the order of this null-ended list, with a null for a key the group
    // lacks. Recording-1 has no timeout and so shows as "Recording-1=-;".
    static const char *const keys[] = {key, nullptr};
    std::string read;
    g_autoptr(GError) error = nullptr;
    if (!param_file_read_groups_unkept(
            &error, path, keys,
            [](const gchar *name, const gchar *const *values, gpointer data) {
                *static_cast<std::string *>(data) += std::string(name) + "=" + (values[0] ? values[0] : "-") + ";";
            },
            &read))
        return "error " + std::to_string(error->code);
    return read;
}

TEST_F(ParamFileCache, AnUnkeptReadOfTheGroupsReadsTheFileEachTimeAndKeepsNothing)
{
    put(replay_conf, "[ReplayConfiguration]\nSessionTimeout=PT30S\n[Recording-1]\n");
    wait_until_settled(host(replay_conf));
    // Taken after each read: the kernel folds a repeated open into one.
    EXPECT_EQ(timeouts_unkept(), "ReplayConfiguration=PT30S;Recording-1=-;");
    EXPECT_EQ(replay_conf_opens(), 1);
    EXPECT_EQ(timeouts_unkept(), "ReplayConfiguration=PT30S;Recording-1=-;");
    EXPECT_EQ(replay_conf_opens(), 1);
    // Nothing was kept for the next kept read, and what it keeps is not used.
    EXPECT_EQ(read_timeout(), "PT30S");
    // One open here proves that the two unkept reads left nothing behind. The open counted after
    // the next unkept read proves that it passed over the copy kept by this one.
    EXPECT_EQ(replay_conf_opens(), 1);
    EXPECT_EQ(timeouts_unkept(), "ReplayConfiguration=PT30S;Recording-1=-;");
    EXPECT_EQ(replay_conf_opens(), 1);

    std::filesystem::remove(host(replay_conf));
    EXPECT_EQ(timeouts_unkept(), "error 3");
    // A folder now stands at the file's path, which gives another code than a missing file; the
    // relative path below gives a third.
    std::filesystem::create_directory(host(replay_conf));
    EXPECT_EQ(timeouts_unkept(), "error 4");
    EXPECT_EQ(timeouts_unkept("relative/replay.conf"), "error 8");
}

TEST_F(ParamFileCache, AnyChangeOfTheFileIsSeen)
{
    // Every change keeps the size: only the file's identity can show it.
    const std::string before = "[ReplayConfiguration]\nSessionTimeout=PT1S\n";
    const std::string after = "[ReplayConfiguration]\nSessionTimeout=PT2S\n";
    struct
    {
        const char *what;
        std::function<void()> change;
    } const cases[] = {
        // Modification time put back: the change time still moves.
        {"rewritten in place, modification time put back",
         [&] {
             // Taken before the rewrite, which moves the modification time that has to be put
             // back.
             const struct stat old = status_of(host(replay_conf));
             put(replay_conf, after);
             set_modification_time(host(replay_conf), old.st_mtim);
         }},
        {"rewritten in place, one nanosecond later",
         [&] {
             struct stat old = status_of(host(replay_conf));
             put(replay_conf, after);
             // Wraps 999999999 to 0 to stay within the valid range. The second is not carried
             // over, but the time still differs from the old one.
             old.st_mtim.tv_nsec = (old.st_mtim.tv_nsec + 1) % 1000000000;
             set_modification_time(host(replay_conf), old.st_mtim);
         }},
        {"replaced by another file with the same times",
         [&] {
             const struct stat old = status_of(host(replay_conf));
             put("/etc/ws/onvif/replay/new.conf", after);
             set_modification_time(host("/etc/ws/onvif/replay/new.conf"), old.st_mtim);
             // The new file has the same size and modification time but is another inode, and the
             // rename puts it in place in one step.
             ASSERT_EQ(rename(host("/etc/ws/onvif/replay/new.conf").c_str(), host(replay_conf).c_str()), 0);
         }},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        put(replay_conf, before);
        wait_until_settled(host(replay_conf));
        ASSERT_EQ(read_timeout(), "PT1S");
        // The second read is the one that can come from the kept copy, so the change below is
        // tested against a copy in use.
        ASSERT_EQ(read_timeout(), "PT1S");
        replay_conf_opens();
        c.change();
        // Drops the opens made by the change itself, such as those of put, so that the count below
        // belongs to the read alone.
        replay_conf_opens();
        EXPECT_EQ(read_timeout(), "PT2S");
        EXPECT_EQ(replay_conf_opens(), 1);
    }

    // A change of size needs nothing else.
    put(replay_conf, "[ReplayConfiguration]\nSessionTimeout=PT30S\n");
    // Read at once, without waiting for the times to settle: PT30S makes the file one byte longer
    // than PT2S did.
    EXPECT_EQ(read_timeout(), "PT30S");
}

TEST_F(ParamFileCache, AReadAfterAWriteSeesTheWrittenValue)
{
    // Reached through two links, each with a kept file of its own.
    std::filesystem::create_directories(host("/data"));
    // The target is relative so that it stays inside the temporary root. Four steps up from
    // /etc/ws/onvif/replay lead to the root, then down to /data/replay.conf.
    ASSERT_EQ(symlink("../../../../data/replay.conf", host(replay_conf).c_str()), 0);
    ASSERT_EQ(symlink("replay.conf", host("/etc/ws/onvif/replay/other.conf").c_str()), 0);
    put("/data/replay.conf", "[ReplayConfiguration]\nSessionTimeout=PT1S\n");
    for (const char *value : {"PT2S", "PT3S", "PT4S"})
    {
        SCOPED_TRACE(value);
        wait_until_settled(host("/data/replay.conf"));
        read_timeout();
        read_timeout("/etc/ws/onvif/replay/other.conf");
        // The write names only replay.conf, yet the copy kept under other.conf must go too, since
        // both links end at the same file. Later rounds repeat this on a file that a write has
        // already changed.
        ASSERT_TRUE(write_timeout(value));
        EXPECT_EQ(read_timeout(), value);
        EXPECT_EQ(read_timeout("/etc/ws/onvif/replay/other.conf"), value);
    }
}

TEST_F(ParamFileCache, WhatIsHandedOutIsTheCallers)
{
    put(replay_conf, "[ReplayConfiguration]\nSessionTimeout=PT30S\n");
    wait_until_settled(host(replay_conf));
    // The first round spoils a string from a fresh load, the second one from the kept copy.
    // Neither may show in the read after the loop.
    for (int round = 0; round < 2; round++)
    {
        g_autoptr(GError) error = nullptr;
        gchar *value = nullptr;
        ASSERT_TRUE(param_file_get_key_value_pairs_from_group(&error, replay_conf, group, key, G_TYPE_STRING, &value,
                                                              nullptr));
        ASSERT_STREQ(value, "PT30S");
        value[0] = 'X';
        g_free(value);
    }
    EXPECT_EQ(read_timeout(), "PT30S");
}

TEST_F(ParamFileCache, FailuresAfterAKeptReadAreThoseOfAnUncachedRead)
{
    // The messages name the device path and not the temporary folder on the host, so the expected
    // texts can be fixed.
    const std::string not_found = "error 3: Could not read /etc/ws/onvif/replay/replay.conf: No such file or directory";
    const std::string folder = "error 4: Could not read /etc/ws/onvif/replay/replay.conf: not a regular file";
    // 67108864 is 64 << 20. The row for it writes that many x after a start of 23 bytes, so the
    // file is 23 bytes over.
    const std::string too_large =
        "error 4: Could not read /etc/ws/onvif/replay/replay.conf: larger than 67108864 bytes";
    const std::string unparsable = "error 5: /etc/ws/onvif/replay/replay.conf is not a valid key-file";
    const std::string bad_text = "error 5: Key 'SessionTimeout' in group 'ReplayConfiguration' of "
                                 "/etc/ws/onvif/replay/replay.conf holds no valid text";
    const std::string no_key =
        "error 2: No key 'SessionTimeout' in group 'ReplayConfiguration' of /etc/ws/onvif/replay/replay.conf";
    const std::string no_group = "error 1: No group 'ReplayConfiguration' in /etc/ws/onvif/replay/replay.conf";
    struct
    {
        const char *what;
        std::function<void()> change;
        // Refers to the strings above, which outlive the table.
        const std::string &expected;
    } const cases[] = {
        {"removed", [this] { std::filesystem::remove(host(replay_conf)); }, not_found},
        {"its folder removed", [this] { std::filesystem::remove_all(host(replay_folder)); },
         not_found},
        {"a folder in its place",
         [this] {
             std::filesystem::remove(host(replay_conf));
             std::filesystem::create_directory(host(replay_conf));
         },
         folder},
        {"over 64 MiB", [this] { put(replay_conf, "[ReplayConfiguration]\n#" + std::string(64 << 20, 'x')); },
         too_large},
        {"not a key-file", [this] { put(replay_conf, "SessionTimeout=PT1S\n"); }, unparsable},
        {"no valid text", [this] { put(replay_conf, "[ReplayConfiguration]\nSessionTimeout=\xff\n"); },
         bad_text},
        {"no key", [this] { put(replay_conf, "[ReplayConfiguration]\n"); }, no_key},
        {"no group", [this] { put(replay_conf, "[Other]\n"); }, no_group},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Needed in each round, because one row removes the whole folder; where it exists the call
        // does nothing.
        std::filesystem::create_directories(host(replay_folder));
        put(replay_conf, "[ReplayConfiguration]\nSessionTimeout=PT1S\n");
        wait_until_settled(host(replay_conf));
        ASSERT_EQ(read_timeout(), "PT1S");
        c.change();
        EXPECT_EQ(read_timeout(), c.expected);
        // Not kept: the same again, and gone once the file is good again.
        EXPECT_EQ(read_timeout(), c.expected);
        // By now the path may hold a file, a folder or nothing, and remove_all accepts all three.
        std::filesystem::remove_all(host(replay_conf));
        std::filesystem::create_directories(host(replay_folder));
        // PT9S differs from the PT1S kept at the start, so an old copy coming back would be
        // noticed as well as a kept failure.
        put(replay_conf, "[ReplayConfiguration]\nSessionTimeout=PT9S\n");
        EXPECT_EQ(read_timeout(), "PT9S");
        std::filesystem::remove(host(replay_conf));
    }
}

TEST_F(ParamFileCache, AFileMadeUnreadableIsNotReadFromWhatWasKept)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files regardless of their mode";
    put(replay_conf, "[ReplayConfiguration]\nSessionTimeout=PT1S\n");
    wait_until_settled(host(replay_conf));
    ASSERT_EQ(read_timeout(), "PT1S");
    // Changes neither content nor modification time, only the mode and with it the change time. A
    // kept copy that was still used would return PT1S here.
    ASSERT_EQ(chmod(host(replay_conf).c_str(), 0), 0);
    EXPECT_EQ(read_timeout(), "error 4: Could not read /etc/ws/onvif/replay/replay.conf: Permission denied");
}

TEST_F(ParamFileCache, ReadersAndWritersInManyThreadsSeeOnlyWholeValues)
{
    // Each version holds one number in two keys; a torn or mixed read shows
    // two different numbers.
    auto write_version = [](int version) {
        const std::string number = std::to_string(version);
        g_autoptr(GError) error = nullptr;
        return param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, "First", G_TYPE_STRING,
                                                             number.c_str(), "Last", G_TYPE_STRING, number.c_str(),
                                                             nullptr);
    };
    // Stored before the threads start, so that no reader meets a missing file or key and counts it
    // as a failure.
    ASSERT_TRUE(write_version(0));

    constexpr int writer_count = 2;
    constexpr int versions_per_writer = 100;
    constexpr int reader_count = 4;
    std::atomic<int> writers_running{writer_count};
    std::atomic<int> failures{0};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writer_count; w++)
        threads.emplace_back([&, w] {
            // Writer 0 stores 1 to 100 and writer 1 stores 1001 to 1100. No number is used twice,
            // so a mix of any two versions shows as two different values.
            for (int n = 1; n <= versions_per_writer; n++)
                if (!write_version(w * 1000 + n))
                    failures++;
            // Comes after the last write, so a count of zero means that nothing more will be
            // written.
            writers_running--;
        });
    for (int r = 0; r < reader_count; r++)
        threads.emplace_back([&] {
            // Until the writers are done, then once more.
            for (bool last = false; !last;)
            {
                // Sampled before the read and not after it: when it finds zero, the read that
                // follows starts after the last write and the loop then ends.
                last = writers_running == 0;
                g_autoptr(GError) error = nullptr;
                g_autofree gchar *first = nullptr;
                g_autofree gchar *last_number = nullptr;
                if (!param_file_get_key_value_pairs_from_group(&error, replay_conf, group, "First", G_TYPE_STRING,
                                                               &first, "Last", G_TYPE_STRING, &last_number, nullptr))
                    failures++;
                else if (g_strcmp0(first, last_number) != 0)
                    torn++;
            }
        });
    // The threads hold references to the counters and the lambda above, so they must end before
    // the results are checked and those locals go away.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);

    // After all that, a read gives what the file holds.
    g_autoptr(GKeyFile) on_disk = g_key_file_new();
    // Loaded by GLib directly, past param_file and whatever it keeps. Either writer may have been
    // last, so the expected number has to come from the disk.
    ASSERT_TRUE(g_key_file_load_from_file(on_disk, host(replay_conf).c_str(), G_KEY_FILE_NONE, nullptr));
    g_autofree gchar *stored = g_key_file_get_string(on_disk, group, "First", nullptr);
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *read = nullptr;
    ASSERT_TRUE(param_file_get_key_value_pairs_from_group(&error, replay_conf, group, "First", G_TYPE_STRING, &read,
                                                          nullptr));
    EXPECT_STREQ(read, stored);
}

} // namespace
