// Creating, updating and removing whole groups: each refusal leaves the file
// as it was, and concurrent creators, in threads and in processes, never pass
// the bound or make one group twice.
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

using ParamFileGroups = TemporaryDeviceRoot;

// Every group made here holds the same single key, so the tests vary only the name and the bound.
// The error goes back to the caller unchecked.
gboolean create(const char *group, guint max_groups, GError **error)
{
    return param_file_create_group(error, replay_conf, group, max_groups, "Key", G_TYPE_STRING, "value", nullptr);
}

// Gives the group names in the order the library lists them. A null list, as well as an empty one,
// gives an empty vector.
std::vector<std::string> groups()
{
    g_autoptr(GError) error = nullptr;
    g_auto(GStrv) names = param_file_get_group_names(&error, replay_conf);
    std::vector<std::string> found;
    for (gchar **name = names; name != nullptr && *name != nullptr; name++)
        found.emplace_back(*name);
    return found;
}

TEST_F(ParamFileGroups, CreateRefusesAGroupThereAlreadyOrOneOverTheBoundAndLeavesTheFile)
{
    put(replay_conf, "# kept\n[First]\nKey=old\n");
    const std::string before = contents(replay_conf);
    // Each row can be refused for one reason only. "First" is there already, with plenty of room
    // under 10. "Second" is new, but the one group in the file already fills a bound of 1.
    // "Bad]Name" holds the bracket that closes a group line.
    struct
    {
        const char *group;
        guint max_groups;
        int code;
    } refused[] = {
        {"First", 10, PARAM_FILE_ERROR_GROUP_EXISTS},
        {"Second", 1, PARAM_FILE_ERROR_TOO_MANY_GROUPS},
        {"Bad]Name", 10, PARAM_FILE_ERROR_INVALID},
    };
    for (const auto &row : refused)
    {
        // Declared inside the loop so that each call starts with a null error, as GLib requires.
        g_autoptr(GError) error = nullptr;
        EXPECT_FALSE(create(row.group, row.max_groups, &error)) << row.group;
        EXPECT_TRUE(g_error_matches(error, PARAM_FILE_ERROR, row.code)) << row.group;
        EXPECT_EQ(contents(replay_conf), before) << row.group;
    }

    g_autoptr(GError) error = nullptr;
    // The bound is inclusive: one group there and one new make 2, which a bound of 2 allows.
    ASSERT_TRUE(create("Second", 2, &error)) << error->message;
    EXPECT_EQ(groups(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_NE(contents(replay_conf).find("# kept"), std::string::npos);
}

TEST_F(ParamFileGroups, UpdateAndRemoveOfAMissingGroupChangeNothingAndCreateNoFile)
{
    g_autoptr(GError) update_error = nullptr;
    EXPECT_FALSE(param_file_update_group(&update_error, replay_conf, "Gone", "Key", G_TYPE_STRING, "v", nullptr));
    EXPECT_TRUE(g_error_matches(update_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_NOT_FOUND));
    g_autoptr(GError) remove_error = nullptr;
    EXPECT_FALSE(param_file_remove_group(&remove_error, replay_conf, "Gone"));
    EXPECT_TRUE(g_error_matches(remove_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_NOT_FOUND));
    EXPECT_FALSE(exists(replay_conf));
}

TEST_F(ParamFileGroups, UpdateChangesOnlyItsKeysAndRemoveOnlyItsGroup)
{
    put(replay_conf, "[A]\nKey=a\nOther=kept\n[B]\nKey=b\n", 0600);
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(param_file_update_group(&error, replay_conf, "A", "Key", G_TYPE_STRING, "new", nullptr));
    ASSERT_TRUE(param_file_remove_group(&error, replay_conf, "B"));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with these lines.
    EXPECT_EQ(contents(replay_conf).rfind("[A]\nKey=new\nOther=kept\n", 0), 0u);
    EXPECT_EQ(groups(), std::vector<std::string>{"A"});
    EXPECT_EQ(mode(replay_conf), 0600u);
}

// Each creator tries the same names; the bound and uniqueness hold whoever
// wins each race.
int create_all(int names, guint max_groups)
{
    int made = 0;
    for (int n = 0; n < names; n++)
    {
        // A refusal is an expected outcome of the race, so its error is freed at the end of each
        // turn and only successes count.
        const std::string group = "G" + std::to_string(n);
        g_autoptr(GError) error = nullptr;
        if (create(group.c_str(), max_groups, &error))
            made++;
    }
    return made;
}

TEST_F(ParamFileGroups, ConcurrentCreatorsInThreadsAndProcessesKeepTheBoundAndUniqueness)
{
    constexpr int names = 24;
    constexpr guint max_groups = 10;
    constexpr int thread_count = 4;
    constexpr int process_count = 2;
    // The children are forked before any thread starts, because a fork copies only the calling
    // thread and could leave locks held by the others locked for good.
    std::vector<pid_t> children;
    for (int p = 0; p < process_count; p++)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(create_all(names, max_groups));
        children.push_back(child);
    }
    // Sized up front, so each thread writes its own element and needs no lock.
    std::vector<int> made(thread_count, 0);
    std::vector<std::thread> creators;
    for (int t = 0; t < thread_count; t++)
        creators.emplace_back([t, &made] { made[t] = create_all(names, max_groups); });
    for (std::thread &creator : creators)
        creator.join();
    int total = 0;
    for (int count : made)
        total += count;
    for (pid_t child : children)
    {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit status carries the child's count. It keeps only 8 bits, which is enough for at
        // most 24 names.
        ASSERT_TRUE(WIFEXITED(status));
        total += WEXITSTATUS(status);
    }
    // With 24 names for 10 places the bound is reached. A group reported as made by two creators,
    // or lost to another's write, would push this sum above the number in the file.
    EXPECT_EQ(total, static_cast<int>(max_groups));
    EXPECT_EQ(groups().size(), max_groups);
}

} // namespace
