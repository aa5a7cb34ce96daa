// Writing through symbolic links: the file the link leads to is replaced and
// the link stays, as long as that file lies under the device root.
#include <string>

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "param_file.h"
#include "temporary_device_root.h"

namespace {

using ParamFileLinks = TemporaryDeviceRoot;
constexpr const char *group = "ReplayConfiguration";
constexpr const char *key = "SessionTimeout";
// What the target files start with; the refusal test compares the outside file with it at the end,
// so it must match to the last byte.
constexpr const char *original = "[ReplayConfiguration]\nSessionTimeout=PT1S\n";

// Writes one key through the variadic setter, whose list of key, type and value ends at the
// nullptr. The caller owns the error that comes back, hence the g_autoptr at each call.
gboolean write_timeout(const char *value, GError **error)
{
    return param_file_set_group_name_and_key_value_pairs(error, replay_conf, group, key, G_TYPE_STRING, value,
                                                         nullptr);
}

// Each case writes twice through the same link. The second write shows that the first left the
// link usable and did not put a plain file in its place.
TEST_F(ParamFileLinks, WriteReplacesTheLinkedFileAndKeepsTheLink)
{
    std::filesystem::create_directories(host("/data/conf"));
    // Link texts are relative to the folder that holds the link. replay.conf lies four folders
    // deep (etc, ws, onvif, replay), so "../../../../data/conf" leads to /data/conf under the
    // device root. In the last case, conf/x.conf goes through the linked folder conf and ends at
    // /data/conf/x.conf.
    struct
    {
        const char *what;
        std::vector<std::pair<std::string, std::string>> links; // device path, link text
        const char *target;                                     // device path
    } const cases[] = {
        {"relative link", {{replay_conf, "../../../../data/conf/replay.conf"}}, "/data/conf/replay.conf"},
        {"chain of links",
         {{replay_conf, "middle.conf"}, {"/etc/ws/onvif/replay/middle.conf", "../../../../data/conf/final.conf"}},
         "/data/conf/final.conf"},
        {"link to a linked folder", {{"/etc/ws/onvif/replay/conf", "../../../../data/conf"}, {replay_conf, "conf/x.conf"}},
         "/data/conf/x.conf"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Mode 0640 differs from the 0644 a new file gets, so a target replaced without taking
        // over its mode would be noticed.
        put(c.target, original, 0640);
        for (const auto &[link, text] : c.links)
            ASSERT_EQ(symlink(text.c_str(), host(link).c_str()), 0);

        for (const char *value : {"PT2S", "PT3S"})
        {
            g_autoptr(GError) error = nullptr;
            ASSERT_TRUE(write_timeout(value, &error)) << error->message;
            EXPECT_TRUE(std::filesystem::is_symlink(host(replay_conf)));
            EXPECT_NE(contents(c.target).find(std::string("SessionTimeout=") + value + "\n"), std::string::npos)
                << contents(c.target);
        }
        EXPECT_EQ(mode(c.target), 0640u);
        // The new file was made beside the target, and put in its place.
        const std::string name = std::filesystem::path(c.target).filename().string();
        EXPECT_EQ(entries("/data/conf"), std::set<std::string>{name});

        // Removing a link leaves its target alone. The links must go before the next case, as
        // symlink() fails on a name that exists.
        for (const auto &[link, text] : c.links)
            std::filesystem::remove(host(link));
        // Emptied so that the next case's listing holds just its own target.
        std::filesystem::remove_all(host("/data/conf"));
        std::filesystem::create_directories(host("/data/conf"));
    }
}

// Four links that a write must refuse, with the link, its folder and the outside file left as they
// were.
TEST_F(ParamFileLinks, LinksThatLeadOutOfTheRootOrNowhereAreRefused)
{
    g_autoptr(GError) error = nullptr;
    // Made apart from the fixture's root, so the test has to remove it itself at the end.
    g_autofree gchar *outside_folder = g_dir_make_tmp("paramfile-outside-XXXXXX", &error);
    ASSERT_NE(outside_folder, nullptr) << error->message;
    const std::string outside = std::string(outside_folder) + "/replay.conf";
    g_file_set_contents(outside.c_str(), original, -1, nullptr);

    // Five steps up are one more than the four folders between the link and the device root. A
    // link to nothing is refused too, although a write to a plain missing path creates the file.
    struct
    {
        const char *what;
        std::string link_text;
    } const cases[] = {
        {"absolute link out", outside},
        {"relative link out", "../../../../../" + outside},
        {"link to nothing", "missing.conf"},
        {"link to itself", "replay.conf"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(symlink(c.link_text.c_str(), host(replay_conf).c_str()), 0);
        g_autoptr(GError) write_error = nullptr;
        EXPECT_FALSE(write_timeout("PT2S", &write_error));
        // Must stop the test here on null, as the checks below read the message.
        ASSERT_NE(write_error, nullptr);
        EXPECT_TRUE(g_error_matches(write_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_WRITE)) << write_error->message;
        // The message names the device path the caller gave, and must not show where the root lies
        // on the host.
        EXPECT_NE(std::string(write_error->message).find(replay_conf), std::string::npos) << write_error->message;
        EXPECT_EQ(std::string(write_error->message).find(root), std::string::npos) << write_error->message;
        EXPECT_TRUE(std::filesystem::is_symlink(host(replay_conf)));
        std::filesystem::remove(host(replay_conf));
        EXPECT_EQ(entries(replay_folder), std::set<std::string>{}) << "something was made beside the link";
    }
    // The outside file was written once, before the loop, so this one comparison covers the four
    // cases.
    g_autofree gchar *left = nullptr;
    g_file_get_contents(outside.c_str(), &left, nullptr, nullptr);
    EXPECT_STREQ(left, original);
    std::filesystem::remove_all(outside_folder);
}

TEST_F(ParamFileLinks, LinkToThePrivateUsersFileKeepsItPrivateAndInPlace)
{
    // Allowed, as it lies under the root; the passwords must not end up in
    // a copy under the link's name.
    const char *users = "/etc/ws/users.conf";
    // From the replay folder, "../../users.conf" leads to /etc/ws/users.conf. The write adds the
    // replay group to that file, and the password line has to survive it.
    put(users, "[admin]\nLevel=Administrator\nPassword=s3cret\n", 0600);
    ASSERT_EQ(symlink("../../users.conf", host(replay_conf).c_str()), 0);

    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(write_timeout("PT2S", &error)) << error->message;
    EXPECT_TRUE(std::filesystem::is_symlink(host(replay_conf)));
    EXPECT_EQ(mode(users), 0600u);
    EXPECT_NE(contents(users).find("Password=s3cret\n"), std::string::npos);
    // The one entry is the link itself: no temporary that could hold the passwords stays beside
    // it.
    EXPECT_EQ(entries(replay_folder), std::set<std::string>{"replay.conf"});
}

} // namespace
