// Reading and writing real key-files under a temporary device root.
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include "param_file.h"
#include "temporary_device_root.h"

namespace {

using ParamFile = TemporaryDeviceRoot;
// The file contents spelled out in the tests repeat these two names, so a change here has to be
// made there as well.
constexpr const char *group = "ReplayConfiguration";
constexpr const char *key = "SessionTimeout";

// The same file serves all values, so each write after the first also replaces the value before
// it.
TEST_F(ParamFile, ValuesRoundTripByteForByte)
{
    // A key-file stores one value per line, drops blanks at its start and uses the backslash for
    // escapes. These values would change if stored as they are. The last one is a backslash and an
    // s, which GKeyFile would read as an escaped space.
    const std::vector<std::string> values = {
        "PT30S",
        "",
        " ",
        "  leading and trailing blanks  ",
        "#not a comment",
        "; neither",
        "back\\slash\\ and \\n not an escape",
        "list;like;",
        "ünïcödé ✓ 録画",
        "tab\tinside\t",
        "line\nbreak",
        "carriage\r\nreturn\r",
        "[brackets] = and equals",
        "\\s",
    };
    for (const std::string &value : values)
    {
        // The quotes make an empty value or one of blanks visible in a failure message.
        SCOPED_TRACE("value: '" + value + "'");
        GError *error = nullptr;
        ASSERT_TRUE(param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, key, G_TYPE_STRING,
                                                                  value.c_str(), nullptr));
        EXPECT_EQ(error, nullptr);

        g_autofree gchar *read = nullptr;
        ASSERT_TRUE(param_file_get_key_value_pairs_from_group(&error, replay_conf, group, key, G_TYPE_STRING, &read,
                                                              nullptr));
        EXPECT_EQ(error, nullptr);
        // Must stop the test here, because a std::string cannot be built from a null pointer.
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(std::string(read), value);
    }
}

TEST_F(ParamFile, SeveralTriplesInOneCall)
{
    GError *error = nullptr;
    ASSERT_TRUE(param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, "a", G_TYPE_STRING, "1", "b",
                                                              G_TYPE_STRING, "2", "c", G_TYPE_STRING, "3", nullptr));
    g_autofree gchar *a = nullptr;
    g_autofree gchar *b = nullptr;
    g_autofree gchar *c = nullptr;
    // The keys are asked for in another order than they were written, so each value has to be
    // matched by its key and not by its position.
    ASSERT_TRUE(param_file_get_key_value_pairs_from_group(&error, replay_conf, group, "c", G_TYPE_STRING, &c, "a",
                                                          G_TYPE_STRING, &a, "b", G_TYPE_STRING, &b, nullptr));
    EXPECT_EQ(error, nullptr);
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "2");
    EXPECT_STREQ(c, "3");
}

TEST_F(ParamFile, WriteKeepsCommentsOtherGroupsAndKeys)
{
    // Holds what a plain rewrite could easily lose: comments before and inside groups, a
    // translated key, an empty line and a second group.
    put(replay_conf, "# Replay settings, edited by hand\n"
                     "[ReplayConfiguration]\n"
                     "# the timeout\n"
                     "SessionTimeout=PT10S\n"
                     "Other=kept\n"
                     "Name[de]=Wiedergabe\n"
                     "\n"
                     "[Elsewhere]\n"
                     "# another comment\n"
                     "x=y\n");
    GError *error = nullptr;
    ASSERT_TRUE(param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, key, G_TYPE_STRING, "PT90S",
                                                              nullptr));

    const std::string text = contents(replay_conf);
    // Each line is looked for on its own, together with its line break, so a changed ending is
    // noticed. The order of the lines is not checked.
    for (const char *line : {"# Replay settings, edited by hand\n", "# the timeout\n", "SessionTimeout=PT90S\n",
                             "Other=kept\n", "Name[de]=Wiedergabe\n", "[Elsewhere]\n", "# another comment\n", "x=y\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from:\n" << text;
    // The old value is gone, so the new line replaced it and was not added beside it.
    EXPECT_EQ(text.find("PT10S"), std::string::npos);
}

TEST_F(ParamFile, WriteKeepsOtherValuesAsStored)
{
    // Neither re-escaped nor checked: only the written key changes.
    put(replay_conf, "[A]\nraw=\xff not UTF-8\nescaped=a\\sb\n[ReplayConfiguration]\n");
    GError *error = nullptr;
    ASSERT_TRUE(param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, key, G_TYPE_STRING, "PT5S",
                                                              nullptr));
    const std::string text = contents(replay_conf);
    // The byte 0xff never occurs in UTF-8, so finding it again shows that the line was carried
    // over without being converted.
    EXPECT_NE(text.find("raw=\xff not UTF-8\n"), std::string::npos) << text;
    // The file holds a backslash and an s here, which GKeyFile reads as a space. Storing the value
    // as read would turn the line into "a b".
    EXPECT_NE(text.find("escaped=a\\sb\n"), std::string::npos) << text;
}

TEST_F(ParamFile, FileWithANulByteIsNeitherReadNorRewritten)
{
    // Read as text, the line would end at the NUL, and a write would lose
    // what follows it.
    const char raw[] = "[ReplayConfiguration]\nSessionTimeout=PT1S\nother=a\0b\n";
    // The length is given because a string built from the pointer alone would end at the NUL
    // inside the data. The 1 taken off is the NUL that ends the literal.
    const std::string text(raw, sizeof raw - 1);
    put(replay_conf, text);
    GError *error = nullptr;
    g_autofree gchar *value = nullptr;
    EXPECT_FALSE(param_file_get_key_value_pairs_from_group(&error, replay_conf, group, key, G_TYPE_STRING, &value,
                                                           nullptr));
    EXPECT_TRUE(g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_PARSE));
    // The next call needs a null error again, otherwise GLib would warn and keep the old one.
    g_clear_error(&error);
    EXPECT_FALSE(param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, key, G_TYPE_STRING, "PT5S",
                                                               nullptr));
    EXPECT_TRUE(g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_PARSE));
    g_clear_error(&error);
    // Both sides are std::string, so the comparison covers the NUL and the bytes after it.
    EXPECT_EQ(contents(replay_conf), text);
}

TEST_F(ParamFile, CarriageReturnsEndingALineReadTheSameBeforeAndAfterAWrite)
{
    // GKeyFile drops one "\r" before a break and writes a value back as it
    // holds it: each of these would lose a "\r" at the first write of some
    // other key.
    for (const char *line_end : {"\r", "\r\r", "\r\n", "\r\r\n", "\r\r\r\n[Other]\n"})
    {
        // The first two endings leave the file without a final line break; the last one has
        // another group following.
        put(replay_conf, std::string("[ReplayConfiguration]\nother=value") + line_end);
        // Turns the control characters into visible escapes for the failure messages.
        g_autofree gchar *shown = g_strescape(line_end, nullptr);
        GError *error = nullptr;
        // The first turn reads the file as it was put, then writes another key. The second turn
        // reads what that write left, so a value changed by the rewrite shows up there.
        for (int write = 0; write < 2; write++)
        {
            g_autofree gchar *other = nullptr;
            ASSERT_TRUE(param_file_get_key_value_pairs_from_group(&error, replay_conf, group, "other", G_TYPE_STRING,
                                                                  &other, nullptr))
                << error->message;
            EXPECT_STREQ(other, "value") << "before write " << write << " of a line ending in " << shown;
            ASSERT_TRUE(param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, key, G_TYPE_STRING,
                                                                      "PT5S", nullptr))
                << error->message;
        }
    }
}

TEST_F(ParamFile, WriteCreatesMissingFileAndGroupWithMode0644)
{
    // The new file's mode is exact, not narrowed by the umask.
    const mode_t previous = umask(077);
    GError *error = nullptr;
    // No key follows the group, only the closing null, so the call creates just the file and the
    // empty group. With this umask an ordinary create with 0644 would end up as 0600.
    const gboolean created = param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, nullptr);
    // Put back before the first assertion, since a failed ASSERT leaves the test at once and the
    // umask holds for the whole process.
    umask(previous);
    ASSERT_TRUE(created) << error->message;
    EXPECT_EQ(mode(replay_conf), 0644u);

    // The group exists although it holds no key.
    EXPECT_TRUE(param_file_get_key_value_pairs_from_group(&error, replay_conf, group, nullptr));
    // Adds a second group to the file that now exists; the checks after it show that the first
    // group stayed.
    ASSERT_TRUE(param_file_set_group_name_and_key_value_pairs(&error, replay_conf, "Second", "k", G_TYPE_STRING, "v",
                                                              nullptr));
    EXPECT_TRUE(param_file_get_key_value_pairs_from_group(&error, replay_conf, group, nullptr));
    EXPECT_TRUE(param_file_get_key_value_pairs_from_group(&error, replay_conf, "Second", nullptr));
    // The calls above share this error, so one check covers them all.
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(entries(replay_folder), std::set<std::string>{"replay.conf"}) << "temporary file left behind";
}

TEST_F(ParamFile, RewriteKeepsTheFileMode)
{
    // None of these is 0644, the mode of a newly made file, so the rewrite has to take the mode
    // from the old file.
    for (const mode_t kept : {0600u, 0640u, 0664u})
    {
        // The trace shows the mode as a decimal number: 0640 appears as 416.
        SCOPED_TRACE(kept);
        put(replay_conf, "[ReplayConfiguration]\nSessionTimeout=PT1S\n", kept);
        GError *error = nullptr;
        ASSERT_TRUE(param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, key, G_TYPE_STRING,
                                                                  "PT2S", nullptr));
        EXPECT_EQ(mode(replay_conf), kept);
    }
}

TEST_F(ParamFile, RewriteKeepsTheFileOwnerAndGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can hand a file to another owner";
    // A service that reads the file through its group must keep reading it.
    put(replay_conf, "[ReplayConfiguration]\nSessionTimeout=PT1S\n", 0640);
    // Both numbers differ from root's 0, so a new file simply left with the writer's own ids would
    // be noticed.
    const uid_t owner = 65534;
    const gid_t file_group = 65534;
    ASSERT_EQ(chown(host(replay_conf).c_str(), owner, file_group), 0);

    GError *error = nullptr;
    ASSERT_TRUE(param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, key, G_TYPE_STRING, "PT2S",
                                                              nullptr));
    struct stat status;
    ASSERT_EQ(stat(host(replay_conf).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, file_group);
    // Handing the file to its owner must not cost it its mode, so both are checked after the same
    // write.
    EXPECT_EQ(mode(replay_conf), 0640u);
}

TEST_F(ParamFile, GroupExistsQuery)
{
    // One group without keys and one with a key, as the query must find both.
    put(replay_conf, "[Empty]\n[Full]\nk=v\n");
    // Without any keys the read call only tells whether the group exists. A key's name, an empty
    // name and a name with brackets are all answered as a group not found, not as an invalid
    // argument.
    struct
    {
        const char *group;
        gboolean exists;
    } const cases[] = {{"Empty", TRUE}, {"Full", TRUE}, {"Missing", FALSE}, {"k", FALSE}, {"", FALSE}, {"[x]", FALSE}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.group);
        g_autoptr(GError) error = nullptr;
        EXPECT_EQ(param_file_get_key_value_pairs_from_group(&error, replay_conf, c.group, nullptr), c.exists);
        if (c.exists)
            EXPECT_EQ(error, nullptr);
        else
            EXPECT_TRUE(g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_NOT_FOUND));
    }
}

TEST_F(ParamFile, ReadFailuresNameTheDevicePathAndHandOutNothing)
{
    // The first two rows need replay.conf to be absent, and the last one reads a folder. The other
    // rows put a file that fails at a later step: parsing, finding the group, finding a key or
    // checking the value.
    struct
    {
        const char *what;
        const char *path;
        const char *file; // NULL: no file is made
        const char *first_key;
        int code;
    } const cases[] = {
        {"missing file", replay_conf, nullptr, key, PARAM_FILE_ERROR_FILE_NOT_FOUND},
        {"missing folder", "/etc/none/replay.conf", nullptr, key, PARAM_FILE_ERROR_FILE_NOT_FOUND},
        {"missing group", replay_conf, "[Other]\nSessionTimeout=PT1S\n", key, PARAM_FILE_ERROR_GROUP_NOT_FOUND},
        {"missing key", replay_conf, "[ReplayConfiguration]\nOther=1\n", key, PARAM_FILE_ERROR_KEY_NOT_FOUND},
        // The first key is there: it must not be handed out either.
        {"second key missing", replay_conf, "[ReplayConfiguration]\nSessionTimeout=PT1S\n", key,
         PARAM_FILE_ERROR_KEY_NOT_FOUND},
        {"not a key-file", replay_conf, "secret=not in any group\n", key, PARAM_FILE_ERROR_PARSE},
        {"value not UTF-8", replay_conf, "[ReplayConfiguration]\nSessionTimeout=\xff\xfe\n", key,
         PARAM_FILE_ERROR_PARSE},
        // Root reads mode-000 files; a folder in the file's place it cannot read as one.
        {"path is a folder", replay_folder, nullptr, key, PARAM_FILE_ERROR_READ},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.file != nullptr)
            put(c.path, c.file);
        g_autoptr(GError) error = nullptr;
        // Plain pointers, because the checks below need to see them still null after the call.
        gchar *first = nullptr;
        gchar *second = nullptr;
        // "Absent" is in none of the files, so the call has to fail even in the row where the
        // first key is found. That row shows that values are handed out only once all of them have
        // been read.
        EXPECT_FALSE(param_file_get_key_value_pairs_from_group(&error, c.path, group, c.first_key, G_TYPE_STRING,
                                                               &first, "Absent", G_TYPE_STRING, &second, nullptr));
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(second, nullptr);
        // Accepts null, and frees a value that was handed out against the rule.
        g_free(first);
        g_free(second);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain, PARAM_FILE_ERROR);
        EXPECT_EQ(error->code, c.code) << error->message;
        // The message names the path as the caller gave it. It shows neither the temporary root in
        // front of it nor text from the file, for which the word "secret" in one row stands.
        EXPECT_NE(std::string(error->message).find(c.path), std::string::npos) << error->message;
        EXPECT_EQ(std::string(error->message).find(root), std::string::npos) << error->message;
        EXPECT_EQ(std::string(error->message).find("secret"), std::string::npos) << error->message;
        // Leaves no file for the next row. Where none was made, remove just returns false.
        std::filesystem::remove(host(replay_conf));
    }
}

TEST_F(ParamFile, FilesOverTheBoundAreNeitherReadNorRewritten)
{
    // A comment pads the file to the exact size wanted.
    auto file_of_size = [](size_t size) {
        // These fixed lines take 43 bytes and the final line break one more, so a size of 100 gets
        // 56 bytes of padding. A size below 44 would make the unsigned subtraction wrap around.
        std::string text = "[ReplayConfiguration]\nSessionTimeout=PT1S\n#";
        text.append(size - text.size() - 1, 'x');
        return text + "\n";
    };
    // 67108864 bytes, the largest size still accepted: a file of exactly this size is read, and
    // one byte more is refused. It has to match the bound the library applies.
    constexpr size_t limit = 64 * 1024 * 1024;

    put(replay_conf, file_of_size(limit));
    g_autofree gchar *value = nullptr;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(param_file_get_key_value_pairs_from_group(&error, replay_conf, group, key, G_TYPE_STRING, &value,
                                                          nullptr))
        << error->message;
    EXPECT_STREQ(value, "PT1S");

    // Kept in a variable so that the file can be compared with it after the refused write.
    const std::string too_big = file_of_size(limit + 1);
    put(replay_conf, too_big);
    // A separate pointer, since value already owns the string from the first read and must not be
    // overwritten.
    gchar *refused = nullptr;
    EXPECT_FALSE(param_file_get_key_value_pairs_from_group(&error, replay_conf, group, key, G_TYPE_STRING, &refused,
                                                           nullptr));
    EXPECT_EQ(refused, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_READ)) << error->message;
    EXPECT_NE(std::string(error->message).find(replay_conf), std::string::npos) << error->message;
    g_clear_error(&error);

    // A write has to read the old file first, so it fails with the read error and leaves the file
    // as it was.
    EXPECT_FALSE(param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, key, G_TYPE_STRING, "PT2S",
                                                               nullptr));
    EXPECT_TRUE(g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_READ));
    EXPECT_EQ(contents(replay_conf), too_big);
}

TEST_F(ParamFile, WriteIntoMissingFolderFailsAndCreatesNothing)
{
    g_autoptr(GError) error = nullptr;
    EXPECT_FALSE(param_file_set_group_name_and_key_value_pairs(&error, "/etc/missing/replay.conf", group, key,
                                                               G_TYPE_STRING, "PT1S", nullptr));
    // A missing folder counts as a write error here, while a read of such a path reports a file
    // not found. The check must stop the test on failure, because the next lines use the message.
    ASSERT_TRUE(g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_WRITE));
    EXPECT_NE(std::string(error->message).find("/etc/missing/replay.conf"), std::string::npos) << error->message;
    EXPECT_EQ(std::string(error->message).find(root), std::string::npos) << error->message;
    // The failed write must not have made the folder on its way.
    EXPECT_FALSE(exists("/etc/missing"));
}

TEST_F(ParamFile, WriteOverAFileItCannotUseLeavesItAlone)
{
    // In the first row the wanted group is there, after a stray line. The file is still refused as
    // a whole and not repaired or partly used.
    struct
    {
        const char *what;
        const char *contents;
        int code;
    } const cases[] = {
        {"not a key-file", "no group here\n[ReplayConfiguration]\n", PARAM_FILE_ERROR_PARSE},
        {"group line not closed", "[ReplayConfiguration\nSessionTimeout=PT1S\n", PARAM_FILE_ERROR_PARSE},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // The mode 0600 differs from the 0644 of a new file, so a file replaced by a fresh one
        // would be noticed even with the same contents.
        put(replay_conf, c.contents, 0600);
        g_autoptr(GError) error = nullptr;
        const gboolean written = param_file_set_group_name_and_key_value_pairs(&error, replay_conf, group, key,
                                                                               G_TYPE_STRING, "PT5S", nullptr);
        EXPECT_FALSE(written);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, c.code);
        EXPECT_EQ(contents(replay_conf), c.contents);
        EXPECT_EQ(mode(replay_conf), 0600u);
        // Neither a temporary file nor a lock file may stay behind after a refused write.
        EXPECT_EQ(entries(replay_folder), std::set<std::string>{"replay.conf"});
    }

    // A folder in the file's place stays a folder.
    const std::string in_the_way = std::string(replay_folder) + "/taken";
    std::filesystem::create_directory(host(in_the_way));
    g_autoptr(GError) error = nullptr;
    // The code is that of a failed read, because the write stops when it cannot read what is
    // already at the path.
    EXPECT_FALSE(param_file_set_group_name_and_key_value_pairs(&error, in_the_way.c_str(), group, key, G_TYPE_STRING,
                                                               "PT5S", nullptr));
    EXPECT_TRUE(g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_READ));
    EXPECT_TRUE(std::filesystem::is_directory(host(in_the_way)));
    // The file is left over from the last row above; apart from it only the folder made here may
    // be present.
    EXPECT_EQ(entries(replay_folder), (std::set<std::string>{"replay.conf", "taken"}));
}

} // namespace
