// Loading the users key-file from real files.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.h"
#include "users.h"

namespace {

// Loads users files with varied contents, modes and owners, then checks through the lookup
// functions what the process holds. A table of bad files goes through one parameterised test that
// expects a failed load, a telling message without this password, and no user found; the plain
// tests cover accepted files, unusual paths, ownership, a failed reload and clearing. Loaded users
// outlive the call that loaded them, so the fixture clears them after each test.
const char secret[] = "s3cret-Pa55";

// Either argument may be empty, which leaves a blank line and so a missing key, or hold several
// lines joined by newlines, which is how the repeated-key rows are built.
std::string user_file(const char *level_line, const char *password_line)
{
    return std::string("[alice]\n") + level_line + "\n" + password_line + "\n";
}

const std::string good_file = user_file("Level=Operator", "Password=s3cret-Pa55");

// One row of the refusal table. The contents are a std::string because one row holds a NUL byte,
// which a C string would cut short.
struct refused_case
{
    const char *name;
    std::string contents;
    mode_t mode;
    // Only a fragment of the expected message, so a row pins the reason and not the whole wording.
    const char *message_part;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name instead of the bytes
// of the struct.
void PrintTo(const refused_case &row, std::ostream *out)
{
    *out << row.name;
}

class users_file_test : public ::testing::Test
{
  protected:
    // Runs before dir is destroyed. Without it, users loaded by one test would still be found by
    // the next one in the same process.
    void TearDown() override { wsd_security_clear_users(); }

    temp_dir dir;
};

// WithParamInterface rather than TestWithParam: the fixture already derives from testing::Test,
// and a second such base would be ambiguous.
class users_file_refused_test : public users_file_test, public ::testing::WithParamInterface<refused_case>
{
};

TEST_P(users_file_refused_test, refused_with_a_clear_message)
{
    const refused_case &row = GetParam();
    g_autoptr(GError) error = NULL;
    // The path string returned by write_file is a temporary that lives until the load call has
    // returned, so its c_str() stays valid for it.
    EXPECT_FALSE(wsd_security_load_users(dir.write_file("users", row.contents, row.mode).c_str(), &error));
    ASSERT_NE(error, nullptr);
    EXPECT_NE(strstr(error->message, row.message_part), nullptr) << error->message;
    EXPECT_EQ(strstr(error->message, secret), nullptr) << error->message;
    EXPECT_EQ(users_find("alice"), nullptr);
}

// Rows about permissions use good_file, and rows about contents use mode 0600, so just one thing
// is wrong in each. The oversized row is exactly one byte over: good_file has 44 bytes, plus "#",
// plus 1048576 - 44 = 1048532 fillers, makes 1048577. The NUL row passes length 3, since the
// string would otherwise end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    files, users_file_refused_test,
    ::testing::Values(
        refused_case{"group_readable", good_file, 0640, "accessible by group or others (mode 0640)"},
        refused_case{"others_readable", good_file, 0604, "accessible by group or others (mode 0604)"},
        refused_case{"others_writable", good_file, 0602, "accessible by group or others (mode 0602)"},
        refused_case{"group_writable", good_file, 0620, "accessible by group or others (mode 0620)"},
        refused_case{"unknown_level", user_file("Level=Root", "Password=s3cret-Pa55"), 0600,
                     "user \"alice\" needs Level Administrator, Operator or User"},
        refused_case{"level_in_lower_case", user_file("Level=administrator", "Password=s3cret-Pa55"), 0600,
                     "needs Level"},
        refused_case{"no_level", user_file("", "Password=s3cret-Pa55"), 0600, "needs Level"},
        refused_case{"no_password", user_file("Level=User", ""), 0600, "user \"alice\" has no Password"},
        refused_case{"empty_password", user_file("Level=User", "Password="), 0600, "has no Password"},
        refused_case{"password_with_bad_escape", user_file("Level=User", "Password=s3cret-Pa55\\q"), 0600,
                     "has a Password with an invalid escape sequence"},
        // GKeyFile would quote the bad line, and with it the password.
        refused_case{"not_a_key_file", "[alice]\nLevel=User\ns3cret-Pa55\n", 0600, "is not a valid key file"},
        // GKeyFile would merge these, the later line winning.
        refused_case{"repeated_user",
                     good_file + "[bob]\nLevel=User\nPassword=x\n[alice]\nLevel=Administrator\n", 0600,
                     "user \"alice\" appears twice"},
        refused_case{"repeated_user_with_blanks", good_file + "  [alice]  \r\n", 0600, "user \"alice\" appears twice"},
        refused_case{"repeated_level", user_file("Level=User\n# raised below\nLevel = Administrator", "Password=s3cret-Pa55"),
                     0600, "user \"alice\" has the key \"Level\" twice"},
        refused_case{"repeated_password", user_file("Level=User", "Password=s3cret-Pa55\nPassword=s3cret-Pa55"), 0600,
                     "user \"alice\" has the key \"Password\" twice"},
        refused_case{"empty_file", "", 0600, "holds no users"},
        refused_case{"only_comments", "# alice was here\n\n", 0600, "holds no users"},
        // Bounded like every configuration file; a NUL would end it for GKeyFile.
        refused_case{"over_one_mebibyte", good_file + "#" + std::string(1024 * 1024 - good_file.size(), 'x'), 0600,
                     "is larger than 1048576 bytes"},
        refused_case{"nul_byte", good_file + std::string("#\0\n", 3), 0600, "holds a NUL byte"}),
    [](const ::testing::TestParamInfo<refused_case> &info) { return info.param.name; });

TEST_F(users_file_test, private_files_are_loaded_as_given)
{
    // The second pass loads over the users of the first, so the exact list of names below also
    // shows that a reload does not add duplicates.
    for (mode_t mode : {0600, 0400})
    {
        // The trace prints the mode in decimal: 384 for 0600 and 256 for 0400.
        SCOPED_TRACE(mode);
        // Alice's password holds "=" and a blank: only the first "=" separates key from value, so
        // "a=b c" must come back whole.
        std::string contents = "[alice]\nLevel=Administrator\nPassword=a=b c\n"
                               "[bob]\nLevel=Operator\nPassword=bob-pass\n"
                               "[carol]\nLevel=User\nPassword=carol-pass\n";
        g_autoptr(GError) error = NULL;
        ASSERT_TRUE(wsd_security_load_users(dir.write_file("users", contents, mode).c_str(), &error))
            << error->message;

        struct
        {
            const char *name;
            wsd_user_level level;
            const char *password;
        } expected[] = {
            {"alice", WSD_USER_ADMINISTRATOR, "a=b c"},
            {"bob", WSD_USER_OPERATOR, "bob-pass"},
            {"carol", WSD_USER_USER, "carol-pass"},
        };
        for (const auto &user : expected)
        {
            const std::shared_ptr<const wsd_user> found = users_find(user.name);
            ASSERT_NE(found, nullptr) << user.name;
            EXPECT_EQ(found->level, user.level);
            EXPECT_EQ(found->password, user.password);
        }
        EXPECT_EQ(users_find("dave"), nullptr);
        EXPECT_EQ(users_find(NULL), nullptr);
        std::vector<std::string> names = users_names();
        // Sorted so that the test does not depend on the order in which names are returned.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"alice", "bob", "carol"}));
    }
}

TEST_F(users_file_test, paths_that_are_no_users_file_are_refused)
{
    std::string missing = dir.path + "/missing";
    std::string fifo = dir.path + "/fifo";
    // Asserted, because without the FIFO its row would meet a missing path instead.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct
    {
        const char *path;
        const char *message_part;
    } cases[] = {
        {missing.c_str(), "cannot read users file"},
        {dir.path.c_str(), "is not a regular file"},
        // Opening must not wait for a writer.
        {fifo.c_str(), "is not a regular file"},
        {NULL, "no users file given"},
    };
    for (const auto &row : cases)
    {
        SCOPED_TRACE(row.message_part);
        g_autoptr(GError) error = NULL;
        EXPECT_FALSE(wsd_security_load_users(row.path, &error));
        ASSERT_NE(error, nullptr);
        EXPECT_NE(strstr(error->message, row.message_part), nullptr) << error->message;
    }
}

TEST_F(users_file_test, file_of_another_account_is_refused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can hand a file to another owner";
    const std::string path = dir.write_file("users", good_file, 0600);
    // Root's own file is accepted, whoever the daemon runs as.
    ASSERT_TRUE(wsd_security_load_users(path.c_str(), NULL));
    // A refused load keeps the users already there, so without this the last check would still
    // find alice from the accepted load.
    wsd_security_clear_users();

    // The mode stays 0600, so the owner is the only difference from the file accepted above.
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    g_autoptr(GError) error = NULL;
    EXPECT_FALSE(wsd_security_load_users(path.c_str(), &error));
    ASSERT_NE(error, nullptr);
    EXPECT_NE(strstr(error->message, "is owned by uid 65534"), nullptr) << error->message;
    EXPECT_EQ(users_find("alice"), nullptr);
}

TEST_F(users_file_test, refused_file_leaves_the_loaded_users_alone)
{
    g_autoptr(GError) error = NULL;
    ASSERT_TRUE(wsd_security_load_users(dir.write_file("good", good_file, 0600).c_str(), &error));
    // The error can be passed again because the successful load left it NULL.
    EXPECT_FALSE(wsd_security_load_users(dir.write_file("bad", user_file("Level=Root", "Password=x"), 0600).c_str(),
                                         &error));
    const std::shared_ptr<const wsd_user> alice = users_find("alice");
    ASSERT_NE(alice, nullptr);
    // The refused file names alice too, with another level, so finding Operator shows that the
    // entry from the first file is still in place.
    EXPECT_EQ(alice->level, WSD_USER_OPERATOR);
}

TEST_F(users_file_test, cleared_users_are_gone)
{
    ASSERT_TRUE(wsd_security_load_users(dir.write_file("users", good_file, 0600).c_str(), NULL));
    wsd_security_clear_users();
    EXPECT_EQ(users_find("alice"), nullptr);
    EXPECT_TRUE(users_names().empty());
}

} // namespace
