// Changing the users file as onvif-user does, on real files: edits in place,
// all or nothing, in force at once; and the reload that follows a file
// another program replaced.
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "login_throttle.h"
#include "temp_dir.h"
#include "users.h"
#include "users_file_writer.h"

namespace {

// Fixture tests start from this text, written to a temporary folder and loaded as the process's
// users. They send edits through users_file_apply, or swap the file and ask for a reload, then
// compare the result code, the refused name, the exact file text and what users_find gives. The
// refusal table takes the same path with batches that must change nothing, while the name and
// password checks need no file. The users and the login throttle belong to the process, so each
// test depends on the load before it and the clearing after it.
const std::string original = "# the device's people\n"
                             "[admin]\n"
                             "Level=Administrator\n"
                             "Password=adm-pw\n"
                             "\n"
                             "[viewer]\n"
                             "# watches only\n"
                             "Level=User\n"
                             "Password=view-pw\n";

// A failed read gives a marker text that no expected content equals, so the comparison fails and
// shows why. Building the string with the length keeps any NUL bytes.
std::string read_all(const std::string &path)
{
    g_autofree gchar *text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &text, &length, nullptr))
        return "<unreadable>";
    return std::string(text, length);
}

// A null password leaves the field unset, which is not the same as an empty string; the rows
// expecting password_missing rely on it.
user_edit edit(user_edit::kind what, const char *name, wsd_user_level level = WSD_USER_USER,
               const char *password = "pw")
{
    user_edit made;
    made.what = what;
    made.name = name;
    made.level = level;
    if (password)
        made.password = password;
    return made;
}

user_edit create(const char *name, wsd_user_level level = WSD_USER_USER, const char *password = "pw")
{
    return edit(user_edit::kind::create, name, level, password);
}

user_edit update(const char *name, wsd_user_level level, const char *password = "pw")
{
    return edit(user_edit::kind::update, name, level, password);
}

// The edit still carries the default level and the password "pw"; a removal is expected to work
// with both present.
user_edit remove(const char *name)
{
    return edit(user_edit::kind::remove, name);
}

class users_file_writer_test : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        path = dir.write_file("users.conf", original, 0600);
        // A fatal failure here keeps the test body from running, so no test judges users that were
        // never loaded.
        ASSERT_TRUE(wsd_security_load_users(path.c_str(), nullptr));
    }

    void TearDown() override { wsd_security_clear_users(); }

    // The name lands in a local first so that callers may leave out the pointer. The error is
    // freed on return; tests judge by the result code.
    users_refusal apply(const std::vector<user_edit> &edits, std::string *refused = nullptr)
    {
        std::string name;
        g_autoptr(GError) error = nullptr;
        const users_refusal result = users_file_apply(path.c_str(), edits, &name, &error);
        if (refused)
            *refused = name;
        return result;
    }

    // Shows staging files left behind. GLib leaves out "." and "..", so a folder holding just the
    // users file gives one name, and a folder that cannot be opened gives an empty list, which
    // fails the comparison.
    std::vector<std::string> files_in_folder() const
    {
        std::vector<std::string> names;
        g_autoptr(GDir) folder = g_dir_open(dir.path.c_str(), 0, nullptr);
        for (const gchar *name; folder && (name = g_dir_read_name(folder));)
            names.push_back(name);
        return names;
    }

    temp_dir dir;
    std::string path;
};

TEST_F(users_file_writer_test, edits_in_place_and_are_in_force_at_once)
{
    // Differs from the 0600 the fixture wrote, so the mode check further down proves that the old
    // mode was carried over and not a default set.
    ASSERT_EQ(chmod(path.c_str(), 0400), 0);
    // Taken one by one, removing admin would leave no administrator until boss is created. The
    // batch passes because the rule is judged on its end result.
    ASSERT_EQ(apply({create("guard", WSD_USER_OPERATOR, " a\\b\tc "), update("viewer", WSD_USER_OPERATOR, "new"),
                     remove("admin"), create("boss", WSD_USER_ADMINISTRATOR)}),
              users_refusal::none);
    // The heading comment outlives the section it stood above, viewer keeps its own comment, and
    // new users follow in batch order. In guard's password the outer spaces become \s, the tab \t
    // and the backslash is doubled, so blanks at the ends survive a later load.
    EXPECT_EQ(read_all(path), "# the device's people\n"
                              "[viewer]\n"
                              "# watches only\n"
                              "Level=Operator\n"
                              "Password=new\n"
                              "\n"
                              "[guard]\n"
                              "Level=Operator\n"
                              "Password=\\sa\\\\b\\tc\\s\n"
                              "\n"
                              "[boss]\n"
                              "Level=Administrator\n"
                              "Password=pw\n");
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The mask drops the file type that st_mode also holds and keeps the permission, set-id and
    // sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0400u);
    EXPECT_EQ(files_in_folder(), std::vector<std::string>{"users.conf"});
    // Loaded already: no reload needed.
    EXPECT_EQ(users_find("admin"), nullptr);
    ASSERT_NE(users_find("guard"), nullptr);
    EXPECT_EQ(users_find("guard")->password, " a\\b\tc ");
    EXPECT_EQ(users_find("viewer")->level, WSD_USER_OPERATOR);
}

TEST_F(users_file_writer_test, a_link_is_written_through)
{
    const std::string link = dir.path + "/users-link";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    std::string refused;
    g_autoptr(GError) error = nullptr;
    ASSERT_EQ(users_file_apply(link.c_str(), {create("linked")}, &refused, &error), users_refusal::none);
    struct stat status;
    // lstat looks at the link itself; stat would follow it and report the regular file behind. A
    // rename onto the link's name would have replaced the link and left its target unchanged.
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_NE(read_all(path).find("[linked]\n"), std::string::npos);
}

// refused_name is empty where the refusal concerns the batch as a whole, as with
// last_administrator and too_many_users.
struct refusal_case
{
    const char *name;
    std::vector<user_edit> edits;
    users_refusal refusal;
    const char *refused_name;
};

// GoogleTest finds this by argument type and prints the row's label in place of its raw bytes.
void PrintTo(const refusal_case &row, std::ostream *out)
{
    *out << row.name;
}

class users_file_refusal_test : public users_file_writer_test, public ::testing::WithParamInterface<refusal_case>
{
};

TEST_P(users_file_refusal_test, leaves_the_file_and_the_users_as_they_were)
{
    const refusal_case &row = GetParam();
    std::string refused;
    EXPECT_EQ(apply(row.edits, &refused), row.refusal);
    EXPECT_EQ(refused, row.refused_name);
    EXPECT_EQ(read_all(path), original);
    EXPECT_EQ(files_in_folder(), std::vector<std::string>{"users.conf"});
    // Must stop the test when null, since the next line dereferences the result.
    ASSERT_NE(users_find("admin"), nullptr);
    EXPECT_EQ(users_find("admin")->level, WSD_USER_ADMINISTRATOR);
    EXPECT_EQ(users_find("viewer")->password, "view-pw");
}

// The names u0, u1 and so on clash neither with each other nor with admin and viewer, so only
// their number can be refused. With users_max - 1 of them and the two existing users the total is
// users_max + 1, one too many.
std::vector<user_edit> many_users(size_t count)
{
    std::vector<user_edit> edits;
    for (size_t i = 0; i < count; i++)
        edits.push_back(create(("u" + std::to_string(i)).c_str()));
    return edits;
}

// The row later_edit_bad puts a good edit first, to show that a batch is not applied in part. The
// line break row carries text that would read as a Level line of its own if it were written raw.
INSTANTIATE_TEST_SUITE_P(
    cases, users_file_refusal_test,
    ::testing::Values(
        refusal_case{"existing_name", {create("viewer")}, users_refusal::name_clash, "viewer"},
        refusal_case{"named_twice", {create("twin"), remove("twin")}, users_refusal::name_clash, "twin"},
        refusal_case{"later_edit_bad", {create("fine"), create("no good")}, users_refusal::name_invalid, "no good"},
        refusal_case{"unknown_update", {update("ghost", WSD_USER_USER)}, users_refusal::name_unknown, "ghost"},
        refusal_case{"unknown_removal", {remove("ghost")}, users_refusal::name_unknown, "ghost"},
        refusal_case{"no_password", {create("bare", WSD_USER_USER, nullptr)}, users_refusal::password_missing,
                     "bare"},
        refusal_case{"update_without_password", {update("viewer", WSD_USER_USER, nullptr)},
                     users_refusal::password_missing, "viewer"},
        refusal_case{"line_break_in_password", {create("x", WSD_USER_USER, "a\nLevel=Administrator")},
                     users_refusal::password_invalid, "x"},
        refusal_case{"password_not_utf8", {create("x", WSD_USER_USER, "\xff\xfe")}, users_refusal::password_invalid,
                     "x"},
        refusal_case{"last_administrator_removed", {remove("admin")}, users_refusal::last_administrator, ""},
        refusal_case{"last_administrator_lowered", {update("admin", WSD_USER_OPERATOR)},
                     users_refusal::last_administrator, ""},
        refusal_case{"more_than_the_bound", many_users(users_max - 1), users_refusal::too_many_users, ""}));

struct name_case
{
    std::string name;
    users_refusal refusal;
};

TEST(users_name_check, as_onvif_user_checks_names)
{
    // The length limit lies between 64 and 65 characters. A dot is accepted inside a name but not
    // at its start, and the last row holds a letter outside ASCII.
    const name_case cases[] = {
        {"a", users_refusal::none},
        {"Cam-1.user_x@site", users_refusal::none},
        {std::string(64, 'n'), users_refusal::none},
        {std::string(65, 'n'), users_refusal::name_too_long},
        {"", users_refusal::name_empty},
        {".hidden", users_refusal::name_invalid},
        {"with space", users_refusal::name_invalid},
        {"x]", users_refusal::name_invalid},
        {"tab\there", users_refusal::name_invalid},
        {"caf\xc3\xa9", users_refusal::name_invalid},
    };
    for (const name_case &each : cases)
        EXPECT_EQ(users_name_check(each.name), each.refusal) << each.name;
}

// The longest password passes and one byte more does not. Tab is accepted though DEL is refused,
// and an empty password gets the same answer as an absent one.
TEST(users_password_check, bounds_and_characters)
{
    EXPECT_EQ(users_password_check(std::string(users_password_max, 'p')), users_refusal::none);
    EXPECT_EQ(users_password_check(std::string(users_password_max + 1, 'p')), users_refusal::password_too_long);
    EXPECT_EQ(users_password_check(std::string("tab\tinside")), users_refusal::none);
    EXPECT_EQ(users_password_check(std::string("del\x7f")), users_refusal::password_invalid);
    EXPECT_EQ(users_password_check(std::string("")), users_refusal::password_missing);
    EXPECT_EQ(users_password_check(std::nullopt), users_refusal::password_missing);
}

TEST_F(users_file_writer_test, a_file_another_program_replaced_is_followed)
{
    // The generation shows a second read that the users themselves could not, since reading the
    // same file again would give the same users.
    const unsigned before = users_generation();
    users_reload_if_changed();
    EXPECT_EQ(users_generation(), before) << "an unchanged file is not read again";

    // Replaced as onvif-user replaces it: a new file renamed over the old.
    const std::string staging = dir.write_file("staging", "[root]\nLevel=Administrator\nPassword=r\n", 0600);
    ASSERT_EQ(rename(staging.c_str(), path.c_str()), 0);
    users_reload_if_changed();
    EXPECT_NE(users_find("root"), nullptr);
    EXPECT_EQ(users_find("admin"), nullptr);

    // A replacement that does not load leaves the users as they were.
    const std::string broken = dir.write_file("broken", "[nobody]\nLevel=Boss\nPassword=x\n", 0600);
    ASSERT_EQ(rename(broken.c_str(), path.c_str()), 0);
    users_reload_if_changed();
    EXPECT_NE(users_find("root"), nullptr);
}

TEST_F(users_file_writer_test, a_removed_user_leaves_nothing_in_the_login_throttle)
{
    login_throttle *throttle = login_throttle_process();
    // Each throttle call gets this same time, so no wait can run out during the test and a final
    // zero must come from the removal.
    const gint64 now = 1000 * G_USEC_PER_SEC;
    // Enough failures from many addresses of one network to hold the account
    // back there, for a new address of that network too once the network's
    // share of checks is used.
    for (int i = 0; i < 40; i++)
        login_throttle_failed(throttle, ("192.0.2." + std::to_string(i + 1)).c_str(), "viewer", now);
    // The result is dropped because this call may still be let through on the network's share; the
    // next one has to wait.
    login_throttle_wait(throttle, "192.0.2.200", "viewer", now);
    ASSERT_GT(login_throttle_wait(throttle, "192.0.2.200", "viewer", now), 0u);
    ASSERT_EQ(apply({remove("viewer")}), users_refusal::none);
    // The same name is created again because a wait still stored under it would otherwise pass to
    // the new user.
    ASSERT_EQ(apply({create("viewer")}), users_refusal::none);
    EXPECT_EQ(login_throttle_wait(throttle, "192.0.2.200", "viewer", now), 0u);
}

} // namespace
