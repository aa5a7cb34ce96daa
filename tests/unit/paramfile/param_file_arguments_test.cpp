// Calls whose arguments the library refuses: a clear error, nothing read or
// written.
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "param_file.h"
#include "temporary_device_root.h"

namespace {

using ParamFileArguments = TemporaryDeviceRoot;
// Holds the very group and key that the calls below name, so a refusal comes from the bad argument
// and not from a missing entry.
constexpr const char *original = "[ReplayConfiguration]\nSessionTimeout=PT30S\n";

// The null check ends only this helper, not the calling test, and keeps the lines after it from
// dereferencing a null error. The message has to be valid UTF-8 even when the refused argument is
// not, as with the group "\xff".
void expect_error(GError *error, int code)
{
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, PARAM_FILE_ERROR);
    EXPECT_EQ(error->code, code) << error->message;
    EXPECT_TRUE(g_utf8_validate(error->message, -1, nullptr));
}

// Each row spoils one argument and leaves the others good, so the refusal can be laid to that
// argument alone.
TEST_F(ParamFileArguments, WriteRefusesWhatAKeyFileCannotHold)
{
    struct
    {
        const char *what;
        const char *path;
        const char *group;
        const char *key;
        const char *value;
    } const cases[] = {
        {"NULL path", nullptr, "ReplayConfiguration", "SessionTimeout", "PT1S"},
        {"relative path", "etc/ws/onvif/replay/replay.conf", "ReplayConfiguration", "SessionTimeout", "PT1S"},
        {"NULL group", replay_conf, nullptr, "SessionTimeout", "PT1S"},
        {"empty group", replay_conf, "", "SessionTimeout", "PT1S"},
        {"group with [", replay_conf, "a[b", "SessionTimeout", "PT1S"},
        {"group with ]", replay_conf, "a]b", "SessionTimeout", "PT1S"},
        {"group with newline", replay_conf, "a\n[b", "SessionTimeout", "PT1S"},
        {"group not UTF-8", replay_conf, "\xff", "SessionTimeout", "PT1S"},
        {"empty key", replay_conf, "ReplayConfiguration", "", "PT1S"},
        {"key with =", replay_conf, "ReplayConfiguration", "a=b", "PT1S"},
        {"key with locale", replay_conf, "ReplayConfiguration", "SessionTimeout[de]", "PT1S"},
        {"key with ]", replay_conf, "ReplayConfiguration", "a]", "PT1S"},
        {"key with leading blank", replay_conf, "ReplayConfiguration", " SessionTimeout", "PT1S"},
        {"key with trailing blank", replay_conf, "ReplayConfiguration", "SessionTimeout ", "PT1S"},
        {"key read as comment", replay_conf, "ReplayConfiguration", "#SessionTimeout", "PT1S"},
        {"key with newline", replay_conf, "ReplayConfiguration", "a\nb", "PT1S"},
        {"key with tab", replay_conf, "ReplayConfiguration", "a\tb", "PT1S"},
        {"NULL value", replay_conf, "ReplayConfiguration", "SessionTimeout", nullptr},
        {"value not UTF-8", replay_conf, "ReplayConfiguration", "SessionTimeout", "PT1S\xff"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Written anew for each row, so that a write which wrongly got through in one row cannot
        // spoil the comparison in the next.
        put(replay_conf, original, 0600);
        g_autoptr(GError) error = nullptr;
        // Arguments after the path and group come as key, type and value, and a nullptr ends the
        // list. In the "NULL value" row the null stands in the place of a value, so it has to be
        // refused as one and not taken for the end.
        EXPECT_FALSE(param_file_set_group_name_and_key_value_pairs(&error, c.path, c.group, c.key, G_TYPE_STRING,
                                                                   c.value, nullptr));
        expect_error(error, PARAM_FILE_ERROR_INVALID);
        EXPECT_EQ(contents(replay_conf), original);
        // Also shows a temporary or lock file that a refused write would leave beside replay.conf.
        EXPECT_EQ(entries(replay_folder), std::set<std::string>{"replay.conf"});
    }
}

// The file and key exist, so only the path or the group can be at fault. The caller's pointer
// starts as null and has to be null afterwards, which leaves the caller nothing to free.
TEST_F(ParamFileArguments, ReadRefusesBadTargets)
{
    put(replay_conf, original);
    struct
    {
        const char *what;
        const char *path;
        const char *group;
    } const cases[] = {
        {"NULL path", nullptr, "ReplayConfiguration"},
        {"relative path", "etc/ws/onvif/replay/replay.conf", "ReplayConfiguration"},
        {"NULL group", replay_conf, nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        g_autoptr(GError) error = nullptr;
        gchar *value = nullptr;
        EXPECT_FALSE(param_file_get_key_value_pairs_from_group(&error, c.path, c.group, "SessionTimeout",
                                                               G_TYPE_STRING, &value, nullptr));
        EXPECT_EQ(value, nullptr);
        expect_error(error, PARAM_FILE_ERROR_INVALID);
    }

    g_autoptr(GError) error = nullptr;
    // The first nullptr is the place to store the string, the second ends the list. A key without
    // a destination is an invalid argument, not an empty request.
    EXPECT_FALSE(param_file_get_key_value_pairs_from_group(&error, replay_conf, "ReplayConfiguration",
                                                           "SessionTimeout", G_TYPE_STRING, nullptr, nullptr));
    expect_error(error, PARAM_FILE_ERROR_INVALID);
}

// One unsupported type fails the whole call, even when a supported entry stands before it in the
// list.
TEST_F(ParamFileArguments, UnsupportedTypeReadsAndWritesNothing)
{
    put(replay_conf, original);
    {
        g_autoptr(GError) error = nullptr;
        gchar *value = nullptr;
        // Any value that a failed lookup would hardly leave behind will do: a changed number shows
        // that the call wrote to a destination in spite of the error.
        gint number = 7;
        EXPECT_FALSE(param_file_get_key_value_pairs_from_group(&error, replay_conf, "ReplayConfiguration",
                                                               "SessionTimeout", G_TYPE_STRING, &value,
                                                               "SessionTimeout", G_TYPE_INT, &number, nullptr));
        expect_error(error, PARAM_FILE_ERROR_UNSUPPORTED_TYPE);
        // The string entry comes first and could have been answered by itself. Its destination is
        // still null, so the call gives all values or none.
        EXPECT_EQ(value, nullptr);
        EXPECT_EQ(number, 7);
    }
    {
        g_autoptr(GError) error = nullptr;
        // "Before" is a good entry placed ahead of the G_TYPE_BOOLEAN one. If entries were stored
        // as they are met, the file would now hold Before=x and the comparison with the original
        // would fail.
        EXPECT_FALSE(param_file_set_group_name_and_key_value_pairs(&error, replay_conf, "ReplayConfiguration",
                                                                   "Before", G_TYPE_STRING, "x", "SessionTimeout",
                                                                   G_TYPE_BOOLEAN, TRUE, nullptr));
        expect_error(error, PARAM_FILE_ERROR_UNSUPPORTED_TYPE);
        EXPECT_EQ(contents(replay_conf), original);
    }
}

} // namespace
