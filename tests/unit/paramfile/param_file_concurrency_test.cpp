// Many writers and readers of one file at once: no writer loses another's
// keys, no reader sees a file in the making.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "param_file.h"
#include "temporary_device_root.h"

namespace {

using ParamFileConcurrency = TemporaryDeviceRoot;
constexpr const char *group = "ReplayConfiguration";

// Writes key_count keys "<prefix><n>" = "value <n>", one call each; the number
// of calls that failed.
int write_keys(const std::string &prefix, int key_count)
{
    // Failures are counted and not asserted, because this also runs in other threads and in a
    // forked child, whose assertions would not reach the parent's test.
    int failures = 0;
    for (int n = 0; n < key_count; n++)
    {
        const std::string key = prefix + std::to_string(n);
        const std::string value = "value " + std::to_string(n);
        g_autoptr(GError) error = nullptr;
        if (!param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group,
                                                           key.c_str(), G_TYPE_STRING, value.c_str(), nullptr))
            failures++;
    }
    return failures;
}

// Stops at the first key that cannot be read, which also keeps a null value from being made into a
// string below.
void expect_keys(const std::string &prefix, int key_count)
{
    for (int n = 0; n < key_count; n++)
    {
        const std::string key = prefix + std::to_string(n);
        g_autoptr(GError) error = nullptr;
        g_autofree gchar *value = nullptr;
        ASSERT_TRUE(param_file_get_key_value_pairs_from_group(&error, replay_conf, group,
                                                              key.c_str(), G_TYPE_STRING, &value, nullptr))
            << key << ": " << error->message;
        EXPECT_EQ(std::string(value), "value " + std::to_string(n));
    }
}

TEST_F(ParamFileConcurrency, SixteenThreadsWritingDifferentKeysAllSurvive)
{
    constexpr int thread_count = 16;
    constexpr int keys_per_thread = 20;
    // Has its full size before the threads start, and each thread stores only into its own
    // element, so no lock is needed and no element moves.
    std::vector<int> failures(thread_count, 0);
    std::vector<std::thread> writers;
    for (int t = 0; t < thread_count; t++)
        writers.emplace_back(
            [t, &failures] { failures[t] = write_keys("thread" + std::to_string(t) + "_", keys_per_thread); });
    // The results may be read only after the joins.
    for (auto &writer : writers)
        writer.join();

    for (int t = 0; t < thread_count; t++)
    {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        expect_keys("thread" + std::to_string(t) + "_", keys_per_thread);
    }
    // Catches temporary or lock files that 320 writes, 16 threads with 20 keys each, might leave
    // behind.
    EXPECT_EQ(entries(replay_folder), std::set<std::string>{"replay.conf"});
}

TEST_F(ParamFileConcurrency, TwoProcessesWritingDifferentKeysBothSurvive)
{
    constexpr int key_count = 50;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child ends here with _exit, so it does not go on into the parent's checks and tear-down
    // as a second copy of the test. Its exit code is the only result it passes back.
    if (child == 0)
        _exit(write_keys("child", key_count) == 0 ? 0 : 1);

    EXPECT_EQ(write_keys("parent", key_count), 0);
    int status = 0;
    // The child has to be done before its keys are looked up, and its exit code has a meaning only
    // if it ended by exiting, hence the check in between.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a write of the child failed";
    expect_keys("parent", key_count);
    expect_keys("child", key_count);
}

TEST_F(ParamFileConcurrency, ReaderSeesOnlyWholeFiles)
{
    // Each version of the file holds one number twice, at its start and at
    // its end, with a long padding in between: a torn file would show two
    // different numbers, or neither.
    const std::string padding(64 * 1024, 'p');
    auto write_version = [&padding](int version) {
        const std::string number = std::to_string(version);
        g_autoptr(GError) error = nullptr;
        return param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, "First", G_TYPE_STRING,
                                                             number.c_str(), "Padding", G_TYPE_STRING,
                                                             padding.c_str(), "Last", G_TYPE_STRING, number.c_str(),
                                                             nullptr);
    };
    // Gives the reader a whole file from the start, so each failed read below counts as a real
    // failure.
    ASSERT_TRUE(write_version(0));

    constexpr int versions = 200;
    std::atomic<bool> writing{true};
    std::atomic<int> write_failures{0};
    std::thread writer([&] {
        for (int version = 1; version <= versions; version++)
            if (!write_version(version))
                write_failures++;
        writing = false;
    });

    int read_failures = 0;
    int torn = 0;
    int went_back = 0;
    int newest = 0;
    // Reads until the writer is done, then once more: at least one read
    // overlaps nothing, whatever the speed of either side.
    for (bool last = false; !last;)
    {
        // Looked up before the read: once writing is false, version 200 is in place, so the last
        // read has to return it. The check of newest at the end relies on this order.
        last = !writing;
        g_autoptr(GError) error = nullptr;
        g_autofree gchar *first = nullptr;
        g_autofree gchar *last_number = nullptr;
        if (!param_file_get_key_value_pairs_from_group(&error, replay_conf, group, "First", G_TYPE_STRING, &first,
                                                       "Last", G_TYPE_STRING, &last_number, nullptr))
        {
            read_failures++;
            // Goes on to the loop condition, so a failed last read still ends the loop.
            continue;
        }
        if (g_strcmp0(first, last_number) != 0)
        {
            torn++;
            continue;
        }
        const int version = std::stoi(first);
        // A single writer stores rising numbers, so a lower one means that an older file came
        // back: reading 7 and then 6 counts once. Reading 7 twice is fine.
        if (version < newest)
            went_back++;
        newest = version;
    }
    // Needed before write_failures is judged, and because destroying a thread that was not joined
    // ends the program.
    writer.join();

    EXPECT_EQ(write_failures, 0);
    EXPECT_EQ(read_failures, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(went_back, 0);
    // Shows that the last read got the final version, 200, and not a kept older one.
    EXPECT_EQ(newest, versions);
}

} // namespace
