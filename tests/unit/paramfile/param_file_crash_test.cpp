// Writers killed in the middle of a write: the file stays whole, and what
// they leave behind is cleared by the next writer.
#include <string>

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "param_file.h"
#include "temporary_device_root.h"

namespace {

using ParamFileCrash = TemporaryDeviceRoot;
constexpr const char *group = "ReplayConfiguration";

// Each version holds its number at the start and at the end, with a long
// padding between: a torn file shows two numbers, or none.
gboolean write_version(const std::string &number)
{
    static const std::string padding(256 * 1024, 'p');
    return param_file_set_group_name_and_key_value_pairs(nullptr, replay_conf, group, "First", G_TYPE_STRING,
                                                         number.c_str(), "Padding", G_TYPE_STRING, padding.c_str(),
                                                         "Last", G_TYPE_STRING, number.c_str(), nullptr);
}

TEST_F(ParamFileCrash, KilledWritersLeaveAWholeFileAndNoTemporaryAfterTheNextWrite)
{
    ASSERT_TRUE(write_version("0"));
    // An unrelated file of the same shape, not a temporary of replay.conf.
    put("/etc/ws/onvif/replay/.replay.conf.keep", "");
    put("/etc/ws/onvif/replay/.other.conf.ABCdef", "");

    constexpr int kills = 50;
    for (int round = 1; round <= kills; round++)
    {
        SCOPED_TRACE(round);
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0)
        {
            close(started[0]);
            // Writes until killed; says so once it is under way.
            for (int version = 1;; version++)
            {
                if (version == 2 && write(started[1], "w", 1) != 1)
                    _exit(1);
                write_version(std::to_string(round * 1000 + version));
            }
        }
        close(started[1]);
        char byte;
        EXPECT_EQ(read(started[0], &byte, 1), 1);
        close(started[0]);
        // Lands anywhere in a write: the rounds spread the moment.
        usleep(static_cast<useconds_t>((round % 10) * 300));
        kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);

        g_autofree gchar *first = nullptr;
        g_autofree gchar *last = nullptr;
        g_autoptr(GError) error = nullptr;
        ASSERT_TRUE(param_file_get_key_value_pairs_from_group(&error, replay_conf, group, "First", G_TYPE_STRING,
                                                              &first, "Last", G_TYPE_STRING, &last, nullptr))
            << error->message;
        EXPECT_STREQ(first, last);
    }

    ASSERT_TRUE(write_version("final"));
    EXPECT_EQ(entries(replay_folder), (std::set<std::string>{"replay.conf", ".replay.conf.keep", ".other.conf.ABCdef"}));
}

TEST_F(ParamFileCrash, OnlyOwnRegularLeftoversAreRemoved)
{
    put(replay_conf, "[ReplayConfiguration]\n");
    const std::string outside = host("/outside");
    put("/outside", "kept");
    const std::string folder = host(replay_folder);
    ASSERT_EQ(symlink(outside.c_str(), (folder + "/.replay.conf.Link01").c_str()), 0);
    ASSERT_EQ(mkdir((folder + "/.replay.conf.Fold01").c_str(), 0700), 0);
    std::set<std::string> expected = {"replay.conf", ".replay.conf.Link01", ".replay.conf.Fold01"};
    if (geteuid() == 0)
    {
        put("/etc/ws/onvif/replay/.replay.conf.Other1", "");
        ASSERT_EQ(chown((folder + "/.replay.conf.Other1").c_str(), 65534, 65534), 0);
        expected.insert(".replay.conf.Other1");
    }
    put("/etc/ws/onvif/replay/.replay.conf.Mine01", "half");

    ASSERT_TRUE(param_file_set_group_name_and_key_value_pairs(nullptr, replay_conf, group, nullptr));
    EXPECT_EQ(entries(replay_folder), expected);
    EXPECT_EQ(contents("/outside"), "kept");
}

} // namespace
