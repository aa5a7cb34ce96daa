/*
 * Loads configuration files written under a temporary device root and checks which group, key and
 * value entries come out, in what order, and what a failed load leaves behind. A test writes a
 * file through the fixture, loads it by its device path and compares what drain collects with the
 * expected entries. The grammar table covers the text format, the load tests cover paths, size,
 * reloads and ownership of entries, and the cache tests count file opens to tell kept content from
 * a fresh read. The device root must be set before a load, which the fixture does for each test.
 */
#include "std2parser.h"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device_root.h"
#include "file_times.h"
#include "folder_opens.h"

using namespace std::string_literals;

namespace {

constexpr const char rtsp_conf[] = "/etc/rtsp/rtsp.conf";

// Lets parser_ptr release the parser through its own free function, also when a failed ASSERT
// leaves the test early.
struct parser_free
{
    void operator()(std2parser *parser) const { std2parser_free(parser); }
};
using parser_ptr = std::unique_ptr<std2parser, parser_free>;

// One entry as the test sees it; no group is std::nullopt.
struct entry
{
    // An entry ahead of the first group line has no group, which differs from the empty name that
    // a "[]" line gives.
    std::optional<std::string> group;
    std::string key;
    std::string value;

    bool operator==(const entry &other) const
    {
        return group == other.group && key == other.key && value == other.value;
    }
};

// Turns control and non-ASCII bytes into escapes so that a failure message stays readable: the
// byte 0xff prints as \377. The returned std::string is a copy, made before g_autofree releases
// the C string.
std::string escaped(const std::string &text)
{
    g_autofree gchar *c = g_strescape(text.c_str(), nullptr);
    return c;
}

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// entry. Without it a mismatch would print as raw bytes.
void PrintTo(const entry &e, std::ostream *os)
{
    *os << '{' << (e.group ? '"' + escaped(*e.group) + '"' : "NULL") << ", \"" << escaped(e.key)
        << "\", \"" << escaped(e.value) << "\"}";
}

// Reads the parser to its end and copies what it gets, so the result outlives the parser and later
// writes into its entries. Afterwards the parser stands at its end, and only another load gives
// entries again.
std::vector<entry> drain(std2parser *parser)
{
    std::vector<entry> entries;
    while (std2parser_cfg *cfg = std2parser_get_next_cfg(parser)) {
        EXPECT_NE(cfg->key, nullptr);
        EXPECT_NE(cfg->value, nullptr);
        // ASSERT cannot be used in a function that returns a value, so the loop is left by hand
        // before a null pointer reaches a std::string.
        if (cfg->key == nullptr || cfg->value == nullptr)
            break;
        entries.push_back({cfg->group ? std::optional<std::string>(cfg->group) : std::nullopt,
                           cfg->key, cfg->value});
    }
    return entries;
}

// A temporary device root for each test; every path the parser gets is a
// device path under it.
class device_root_fixture : public testing::Test
{
protected:
    void SetUp() override
    {
        g_autoptr(GError) error = nullptr;
        root_ = g_dir_make_tmp("std2parser-XXXXXX", &error);
        // On failure this returns with root_ still null and no device root set; TearDown copes
        // with that.
        ASSERT_NE(root_, nullptr) << error->message;
        device_root_set(root_);
    }

    void TearDown() override
    {
        // The root is unset before its folder goes, so it does not name a deleted folder.
        device_root_set(nullptr);
        if (root_ != nullptr)
            remove_tree(root_);
        g_free(root_);
    }

    // Joins the two with a single separator even though device paths start with a slash: under a
    // root of /tmp/r, /etc/a.conf becomes /tmp/r/etc/a.conf.
    std::string host_path(const char *device_path) const
    {
        g_autofree gchar *path = g_build_filename(root_, device_path, nullptr);
        return path;
    }

    // Writes exactly the bytes of contents, NULs included.
    void write_file(const char *device_path, const std::string &contents)
    {
        const std::string path = host_path(device_path);
        g_autofree gchar *dir = g_path_get_dirname(path.c_str());
        // The temporary root starts out empty, so the folders leading to the file have to be made
        // first.
        ASSERT_EQ(g_mkdir_with_parents(dir, 0755), 0);
        g_autoptr(GError) error = nullptr;
        // GLib writes a temporary file and renames it over the target. An overwritten file
        // therefore becomes a new inode, and a concurrent reader sees the old or the new content,
        // not a mixture.
        ASSERT_TRUE(g_file_set_contents(path.c_str(), contents.data(),
                                        static_cast<gssize>(contents.size()), &error))
            << error->message;
    }

    // Deletes a file or a whole folder. Errors are ignored, so a path that is already gone does no
    // harm; the cache tests rely on that after removing the file or its folder themselves.
    static void remove_tree(const char *path)
    {
        // A symbolic link is removed as a link, not followed, so nothing outside the tree is
        // deleted through it.
        if (g_file_test(path, G_FILE_TEST_IS_DIR) && !g_file_test(path, G_FILE_TEST_IS_SYMLINK)) {
            // A folder without read, write or search permission could not be listed or emptied.
            g_chmod(path, 0700);
            if (GDir *dir = g_dir_open(path, 0, nullptr)) {
                while (const gchar *name = g_dir_read_name(dir)) {
                    g_autofree gchar *child = g_build_filename(path, name, nullptr);
                    remove_tree(child);
                }
                g_dir_close(dir);
            }
        }
        // Comes after the children, because a folder can be removed only once it is empty.
        g_remove(path);
    }

    // Allocated by g_dir_make_tmp and freed in TearDown; null until SetUp has succeeded.
    gchar *root_ = nullptr;
};

struct grammar_case
{
    // Becomes part of the test's name, so it must be unique in the table and hold just letters,
    // digits and underscores.
    const char *name;
    // A std::string because some texts contain NUL bytes; those rows use the s suffix, without
    // which the text would end at the first NUL.
    std::string text;
    std::vector<entry> expected;
};

// Keeps GoogleTest's output to the row's name instead of a dump of the whole struct.
void PrintTo(const grammar_case &c, std::ostream *os)
{
    *os << c.name;
}

const std::nullopt_t no_group = std::nullopt;

// After a broken group line, entries are skipped until the next good one: "[B" drops b and c, and
// "[C]" resumes with d. A group line holding a NUL is instead passed over like other lines with a
// NUL, so the group before it goes on and b=2 lands in A. Blanks before a value go, those after it
// stay: "=  \t554" gives "554", while "554  \t" keeps its tail, as does a carriage return. The
// literal "\0" "54" is split because "\054" would be one octal escape.
const grammar_case grammar_cases[] = {
    {"empty_file", "", {}},
    {"only_blanks_and_comments", "\n   \n\t\n# one\n   # two\n", {}},
    {"entries_before_any_group_have_no_group",
     "a=1\n[G]\nb=2\n",
     {{no_group, "a", "1"}, {"G", "b", "2"}}},
    {"groups_in_file_order",
     "[Network.RTSP]\nPort=554\n[Other]\nPort=9\n",
     {{"Network.RTSP", "Port", "554"}, {"Other", "Port", "9"}}},
    {"trailing_blanks_of_the_value_kept",
     "[G]\nPort=554  \t\n",
     {{"G", "Port", "554  \t"}}},
    {"blanks_around_key_and_before_value_dropped",
     "[G]\n  \tPort \t=  \t554\n",
     {{"G", "Port", "554"}}},
    {"blanks_inside_key_and_value_kept",
     "[G]\nmy key=a  b\n",
     {{"G", "my key", "a  b"}}},
    {"blanks_around_group_line_dropped",
     "  \t[Network.RTSP] \t\nPort=1\n",
     {{"Network.RTSP", "Port", "1"}}},
    {"group_name_is_what_stands_between_brackets",
     "[ A B ]\nk=v\n[x]y]\nk=w\n[]\nk=u\n",
     {{" A B ", "k", "v"}, {"x]y", "k", "w"}, {"", "k", "u"}}},
    {"comment_lines_ignored",
     "# [Network.RTSP]\n[G]\n  # Port=1\n#Port=2\nPort=3\n",
     {{"G", "Port", "3"}}},
    {"hash_inside_a_value_is_not_a_comment",
     "[G]\nPort=554 # default\nk=#v\n",
     {{"G", "Port", "554 # default"}, {"G", "k", "#v"}}},
    {"only_the_first_equals_splits",
     "[G]\nurl=a=b==c\n",
     {{"G", "url", "a=b==c"}}},
    {"empty_and_blank_values",
     "[G]\na=\nb=   \n",
     {{"G", "a", ""}, {"G", "b", ""}}},
    {"duplicate_keys_kept_in_order",
     "[G]\nk=1\nk=2\n[H]\nk=3\n[G]\nk=4\n",
     {{"G", "k", "1"}, {"G", "k", "2"}, {"H", "k", "3"}, {"G", "k", "4"}}},
    {"line_without_equals_skipped",
     "[G]\nPort\na=1\njust words\nb=2\n",
     {{"G", "a", "1"}, {"G", "b", "2"}}},
    {"empty_key_skipped",
     "[G]\n=1\n  \t= 2\na=3\n",
     {{"G", "a", "3"}}},
    {"unterminated_group_skips_its_entries",
     "[A]\na=1\n[B\nb=2\nc=3\n[C]\nd=4\n",
     {{"A", "a", "1"}, {"C", "d", "4"}}},
    {"group_line_with_trailing_text_is_broken",
     "[A]\na=1\n[B] # note\nb=2\n[C]\nc=3\n",
     {{"A", "a", "1"}, {"C", "c", "3"}}},
    {"lone_bracket_is_a_broken_group_line",
     "[\nb=2\n[C]\nc=3\n",
     {{"C", "c", "3"}}},
    {"line_starting_with_bracket_is_never_an_entry",
     "[G]\n[a]=b\nk=v\n[H]\nk=w\n",
     {{"H", "k", "w"}}},
    {"crlf_keeps_carriage_return_in_value",
     "[Network.RTSP]\r\nPort=554\r\n\r\n# c\r\nk=v \r\n",
     {{"Network.RTSP", "Port", "554\r"}, {"Network.RTSP", "k", "v \r"}}},
    {"no_final_newline_still_yields_the_last_entry",
     "[G]\na=1\nPort=555",
     {{"G", "a", "1"}, {"G", "Port", "555"}}},
    {"no_final_newline_after_group_line", "k=v\n[G]", {{no_group, "k", "v"}}},
    {"not_utf8_loaded_byte_wise",
     "[G\xff]\nk\xfe=\xc3\x28 \xa0\n",
     {{"G\xff", "k\xfe", "\xc3\x28 \xa0"}}},
    {"line_with_nul_byte_skipped",
     "[G]\nPort=5\0" "54\nk\0=v\nm=1\n"s,
     {{"G", "m", "1"}}},
    {"nul_byte_in_group_line_breaks_the_group",
     "[A]\na=1\n[B\0]\nb=2\n[C]\nc=3\n"s,
     {{"A", "a", "1"}, {"A", "b", "2"}, {"C", "c", "3"}}},
};

// Uses WithParamInterface rather than TestWithParam, since the fixture already derives from
// testing::Test and a second such base would be ambiguous.
class grammar_table : public device_root_fixture, public testing::WithParamInterface<grammar_case>
{
};

TEST_P(grammar_table, yields_the_entries_in_file_order)
{
    const grammar_case &c = GetParam();
    write_file(rtsp_conf, c.text);

    parser_ptr parser(std2parser_new());
    // Nonzero means the file was read, not that it held entries: the rows without entries expect
    // success too.
    ASSERT_NE(std2parser_load_cfg(parser.get(), rtsp_conf), 0);
    EXPECT_EQ(drain(parser.get()), c.expected);
    // The end stays the end.
    EXPECT_EQ(std2parser_get_next_cfg(parser.get()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(files, grammar_table, testing::ValuesIn(grammar_cases),
                         [](const testing::TestParamInfo<grammar_case> &info) {
                             // Names each test after its row, so inserting a row does not rename
                             // the others.
                             return std::string(info.param.name);
                         });

using std2parser_load = device_root_fixture;

TEST_F(std2parser_load, nothing_loaded_gives_no_entry)
{
    parser_ptr parser(std2parser_new());
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(std2parser_get_next_cfg(parser.get()), nullptr);
    // A null parser reads as one without entries, and freeing null below does nothing.
    EXPECT_EQ(std2parser_get_next_cfg(nullptr), nullptr);
    std2parser_free(nullptr);
}

// The file is written only under the temporary root, so a load by its plain device path succeeds
// only if the root is put in front. The path also differs from the usual rtsp.conf, which shows
// that the argument is what counts.
TEST_F(std2parser_load, resolves_the_path_under_the_device_root)
{
    write_file("/srv/other.conf", "[G]\nk=v\n");
    parser_ptr parser(std2parser_new());
    ASSERT_NE(std2parser_load_cfg(parser.get(), "/srv/other.conf"), 0);
    EXPECT_EQ(drain(parser.get()), (std::vector<entry>{{"G", "k", "v"}}));
}

TEST_F(std2parser_load, fails_for_a_missing_file_or_one_that_is_not_a_regular_file)
{
    write_file("/etc/rtsp/present.conf", "[G]\nk=v\n");
    ASSERT_EQ(g_mkdir_with_parents(host_path("/etc/rtsp/a-directory").c_str(), 0755), 0);
    // A pipe nobody writes to would block a reader forever.
    ASSERT_EQ(mkfifo(host_path("/etc/rtsp/a-pipe").c_str(), 0644), 0);

    // Each path is tried twice: on a new parser, then on one that already holds the entries of
    // present.conf.
    for (const char *path :
         {"/etc/rtsp/missing.conf", "/no/such/dir/rtsp.conf", "/etc/rtsp/a-directory", "/etc/rtsp/a-pipe"}) {
        SCOPED_TRACE(path);
        parser_ptr parser(std2parser_new());
        EXPECT_EQ(std2parser_load_cfg(parser.get(), path), 0);
        EXPECT_EQ(std2parser_get_next_cfg(parser.get()), nullptr);

        // A failed reload drops what an earlier load gave.
        ASSERT_NE(std2parser_load_cfg(parser.get(), "/etc/rtsp/present.conf"), 0);
        EXPECT_EQ(std2parser_load_cfg(parser.get(), path), 0);
        EXPECT_EQ(std2parser_get_next_cfg(parser.get()), nullptr);
    }
}

TEST_F(std2parser_load, fails_for_a_file_over_one_mebibyte)
{
    // A comment pads the file to the exact size wanted.
    auto file_of_size = [](size_t size) {
        // The fixed start is 25 bytes long and the closing newline adds one, so a size of 1048576
        // needs 1048550 filler bytes. A size under 26 would wrap around in the unsigned
        // subtraction.
        std::string text = "[Network.RTSP]\nPort=554\n#";
        text.append(size - text.size() - 1, 'x');
        return text + "\n";
    };
    constexpr size_t limit = 1024 * 1024;

    parser_ptr parser(std2parser_new());
    // The limit itself still loads: 1048576 bytes pass and 1048577 are refused.
    write_file(rtsp_conf, file_of_size(limit));
    ASSERT_NE(std2parser_load_cfg(parser.get(), rtsp_conf), 0);
    EXPECT_EQ(drain(parser.get()), (std::vector<entry>{{"Network.RTSP", "Port", "554"}}));

    write_file(rtsp_conf, file_of_size(limit + 1));
    EXPECT_EQ(std2parser_load_cfg(parser.get(), rtsp_conf), 0);
    EXPECT_EQ(std2parser_get_next_cfg(parser.get()), nullptr);
}

TEST_F(std2parser_load, fails_for_an_unreadable_file)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files regardless of their mode";
    write_file(rtsp_conf, "[G]\nk=v\n");
    // TearDown can still delete the file, because removal depends on the permissions of the
    // folder, not of the file.
    ASSERT_EQ(g_chmod(host_path(rtsp_conf).c_str(), 0), 0);

    parser_ptr parser(std2parser_new());
    EXPECT_EQ(std2parser_load_cfg(parser.get(), rtsp_conf), 0);
    EXPECT_EQ(std2parser_get_next_cfg(parser.get()), nullptr);
}

TEST_F(std2parser_load, refuses_null_arguments)
{
    write_file(rtsp_conf, "[G]\nk=v\n");
    EXPECT_EQ(std2parser_load_cfg(nullptr, rtsp_conf), 0);

    parser_ptr parser(std2parser_new());
    ASSERT_NE(std2parser_load_cfg(parser.get(), rtsp_conf), 0);
    // A null path counts as a failed load, so it also drops the entry loaded just before.
    EXPECT_EQ(std2parser_load_cfg(parser.get(), nullptr), 0);
    EXPECT_EQ(std2parser_get_next_cfg(parser.get()), nullptr);
}

TEST_F(std2parser_load, reload_replaces_entries_and_restarts_iteration)
{
    write_file("/etc/a.conf", "[A]\na1=1\na2=2\n");
    write_file("/etc/b.conf", "[B]\nb1=1\n");
    parser_ptr parser(std2parser_new());

    ASSERT_NE(std2parser_load_cfg(parser.get(), "/etc/a.conf"), 0);
    ASSERT_NE(std2parser_get_next_cfg(parser.get()), nullptr);  // a1 consumed

    ASSERT_NE(std2parser_load_cfg(parser.get(), "/etc/b.conf"), 0);
    // b.conf has a single entry, so a position carried over from a.conf would skip it and give
    // nothing.
    EXPECT_EQ(drain(parser.get()), (std::vector<entry>{{"B", "b1", "1"}}));

    // Loading the same file again starts from its first entry.
    ASSERT_NE(std2parser_load_cfg(parser.get(), "/etc/a.conf"), 0);
    ASSERT_NE(std2parser_get_next_cfg(parser.get()), nullptr);
    ASSERT_NE(std2parser_load_cfg(parser.get(), "/etc/a.conf"), 0);
    // Without the restart, a2 alone would come back here.
    EXPECT_EQ(drain(parser.get()), (std::vector<entry>{{"A", "a1", "1"}, {"A", "a2", "2"}}));
}

TEST_F(std2parser_load, entries_are_writable_in_place_and_independent)
{
    // The first value arrives as "555 \t\r" and the second as "556\r", so there is something to
    // trim in both, and the untouched one shows it.
    write_file(rtsp_conf, "[Network.RTSP]\r\nPort=555 \t\r\nPort=556\r\n");
    parser_ptr parser(std2parser_new());
    ASSERT_NE(std2parser_load_cfg(parser.get(), rtsp_conf), 0);

    std2parser_cfg *first = std2parser_get_next_cfg(parser.get());
    ASSERT_NE(first, nullptr);
    // The way the RTSP port lookup uses it: trim the value through the pointer.
    const gchar *trimmed = g_strchomp(first->value);
    EXPECT_STREQ(trimmed, "555");
    // Preset to failure, so that a missing write by string_to_gint shows.
    gint failed = 1;
    EXPECT_EQ(string_to_gint(trimmed, &failed), 555);
    EXPECT_EQ(failed, 0);

    // Writing into one entry's group touches no other entry.
    first->group[0] = 'X';
    std2parser_cfg *second = std2parser_get_next_cfg(parser.get());
    ASSERT_NE(second, nullptr);
    // Both entries stand under one group line; the second would read "Xetwork.RTSP" if they shared
    // its text.
    EXPECT_STREQ(second->group, "Network.RTSP");
    EXPECT_STREQ(second->value, "556\r");

    // Fetching further does not move or undo the earlier write.
    EXPECT_EQ(std2parser_get_next_cfg(parser.get()), nullptr);
    // The pointer fetched first has to stay valid while the parser moves on to its end.
    EXPECT_STREQ(first->value, "555");
    EXPECT_STREQ(first->group, "Xetwork.RTSP");
}

TEST_F(std2parser_load, lines_of_any_length)
{
    // Together the lines make about 370000 bytes, well under the size limit, so a failure here
    // would come from a limit on line length. The last line has no newline and must still be found
    // after the long one.
    const std::string long_key(70000, 'k');
    const std::string long_value(300000, 'v');
    write_file(rtsp_conf, "[G]\n" + long_key + "=" + long_value + "  \nPort=554");
    parser_ptr parser(std2parser_new());
    ASSERT_NE(std2parser_load_cfg(parser.get(), rtsp_conf), 0);
    EXPECT_EQ(drain(parser.get()),
              (std::vector<entry>{{"G", long_key, long_value + "  "}, {"G", "Port", "554"}}));
}

// What a load keeps of a file for the next loads: used again, with no file
// opened, while the file is the same; loaded again after any change; copied
// for every parser, whose entries its caller may write into.
class std2parser_cache : public device_root_fixture
{
protected:
    void SetUp() override
    {
        device_root_fixture::SetUp();
        write_file(rtsp_conf, original);
        wait_until_settled(host_path(rtsp_conf));
        // Made last, when write_file has created the folder and finished writing, so that the
        // tests start counting with their own loads.
        opens = std::make_unique<folder_opens>(host_path("/etc/rtsp"));
    }

    // The entries of a fresh load, or nothing when it failed.
    static std::optional<std::vector<entry>> load()
    {
        // A new parser for each call, so whatever is reused was kept outside the parser.
        parser_ptr parser(std2parser_new());
        if (std2parser_load_cfg(parser.get(), rtsp_conf) == 0) {
            // A failed load must also leave the parser without entries, not just return 0.
            EXPECT_EQ(std2parser_get_next_cfg(parser.get()), nullptr);
            return std::nullopt;
        }
        return drain(parser.get());
    }

    // Rewrites the file in place (same inode), unlike write_file.
    void rewrite(const std::string &contents) const
    {
        // The temporary stream is closed at the end of the statement, so the content is written
        // out before the caller goes on.
        std::ofstream(host_path(rtsp_conf), std::ios::binary | std::ios::trunc) << contents;
    }

    // Gives the opens since the last call: two loads with a call after each expect 1 and then 0.
    int rtsp_conf_opens() const { return opens->take("rtsp.conf"); }

    // The blank after 555 is part of the value, so a trim that reached the kept entries would show
    // in the next load.
    const std::string original = "[Network.RTSP]\nPort=555 \n";
    const std::vector<entry> original_entries{{"Network.RTSP", "Port", "555 "}};
    std::unique_ptr<folder_opens> opens;
};

TEST_F(std2parser_cache, a_second_load_opens_no_file)
{
    EXPECT_EQ(load(), original_entries);
    EXPECT_EQ(rtsp_conf_opens(), 1);
    EXPECT_EQ(load(), original_entries);
    EXPECT_EQ(rtsp_conf_opens(), 0);
}

TEST_F(std2parser_cache, each_load_gets_entries_of_its_own)
{
    parser_ptr first(std2parser_new());
    ASSERT_NE(std2parser_load_cfg(first.get(), rtsp_conf), 0);
    std2parser_cfg *written = std2parser_get_next_cfg(first.get());
    ASSERT_NE(written, nullptr);
    // The way the RTSP port lookup trims the value, and more.
    g_strchomp(written->value);
    written->group[0] = 'X';
    written->key[0] = 'Y';

    parser_ptr second(std2parser_new());
    ASSERT_NE(std2parser_load_cfg(second.get(), rtsp_conf), 0);
    // The writes through the first parser must not be visible here, though both parsers were
    // filled from the same kept content.
    EXPECT_EQ(drain(second.get()), original_entries);
    // Freeing the parser that loaded the file must leave what later loads are served from intact.
    first.reset();
    EXPECT_EQ(load(), original_entries);
    // One open for three loads: the second and third came from what was kept.
    EXPECT_EQ(rtsp_conf_opens(), 1);
}

TEST_F(std2parser_cache, any_change_of_the_file_is_seen)
{
    // Every change keeps the size: only the file's identity can show it.
    const std::string changed = "[Network.RTSP]\nPort=556 \n";
    struct
    {
        const char *what;
        std::function<void()> change;
    } const cases[] = {
        // The change time still moves.
        {"rewritten in place, modification time put back",
         [&] {
             // Taken before the change, because writing moves the modification time that is then
             // put back.
             const struct stat old = status_of(host_path(rtsp_conf));
             rewrite(changed);
             set_modification_time(host_path(rtsp_conf), old.st_mtim);
         }},
        {"replaced by another file with the same times",
         [&] {
             const struct stat old = status_of(host_path(rtsp_conf));
             // Renames a new file into place, so the inode differs although size and modification
             // time match.
             write_file(rtsp_conf, changed);
             set_modification_time(host_path(rtsp_conf), old.st_mtim);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the first content back, since the row before left the changed one.
        rewrite(original);
        wait_until_settled(host_path(rtsp_conf));
        ASSERT_EQ(load(), original_entries);
        // Loaded twice so that kept content exists and has been offered for reuse before the file
        // changes.
        ASSERT_EQ(load(), original_entries);
        c.change();
        // Discards the opens counted so far, including those of the change itself, so the count
        // below covers one load.
        rtsp_conf_opens();
        EXPECT_EQ(load(), (std::vector<entry>{{"Network.RTSP", "Port", "556 "}}));
        EXPECT_EQ(rtsp_conf_opens(), 1);
    }
}

TEST_F(std2parser_cache, failures_after_a_kept_load_are_those_of_an_uncached_load)
{
    struct
    {
        const char *what;
        std::function<void()> change;
    } const cases[] = {
        {"removed", [&] { g_remove(host_path(rtsp_conf).c_str()); }},
        {"its folder removed", [&] { remove_tree(host_path("/etc/rtsp").c_str()); }},
        {"a folder in its place",
         [&] {
             // The file has to go first, as a folder cannot be made where it stands.
             g_remove(host_path(rtsp_conf).c_str());
             g_mkdir(host_path(rtsp_conf).c_str(), 0755);
         }},
        {"over 1 MiB", [&] { rewrite(original + "#" + std::string(1 << 20, 'x')); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each row from a good file and makes the folder again if the row before removed
        // it.
        write_file(rtsp_conf, original);
        wait_until_settled(host_path(rtsp_conf));
        ASSERT_EQ(load(), original_entries);
        c.change();
        // Serving the kept entries would give original_entries here instead of a failure.
        EXPECT_EQ(load(), std::nullopt);
        // Not kept: the same again, and gone once the file is good again.
        EXPECT_EQ(load(), std::nullopt);
        // Handles what the row left behind, be it a file, a folder or nothing at all.
        remove_tree(host_path(rtsp_conf).c_str());
        // Differs from the original text, so the result below cannot stem from the first load.
        write_file(rtsp_conf, "[G]\nk=v\n");
        EXPECT_EQ(load(), (std::vector<entry>{{"G", "k", "v"}}));
    }
}

TEST_F(std2parser_cache, a_file_made_unreadable_is_not_loaded_from_what_was_kept)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files regardless of their mode";
    ASSERT_EQ(load(), original_entries);
    // Changing the mode leaves size, content and modification time as they were, so those alone
    // would not reveal it.
    ASSERT_EQ(g_chmod(host_path(rtsp_conf).c_str(), 0), 0);
    EXPECT_EQ(load(), std::nullopt);
}

TEST_F(std2parser_cache, loads_in_many_threads_while_the_file_is_replaced_see_whole_files)
{
    // Each version holds one number in both entries; a torn or mixed load
    // shows two different numbers.
    auto version = [](int n) { return "[G]\nfirst=" + std::to_string(n) + "\nlast=" + std::to_string(n) + "\n"; };
    // Replaces the file from SetUp before the threads start, so a good load has exactly two
    // entries from here on.
    write_file(rtsp_conf, version(0));
    constexpr int versions = 200;
    constexpr int loader_count = 4;
    std::atomic<bool> writing{true};
    std::atomic<int> failures{0};
    std::atomic<int> torn{0};
    std::vector<std::thread> loaders;
    for (int t = 0; t < loader_count; t++)
        loaders.emplace_back([&] {
            for (bool last = false; !last;) {
                // Read before the load, so each thread makes one complete load after the last
                // version is in place. A thread that starts late still loads once.
                last = !writing;
                const std::optional<std::vector<entry>> entries = load();
                // A failed load is an error too, since a rename leaves no moment without a file at
                // that path.
                if (!entries || entries->size() != 2)
                    failures++;
                else if ((*entries)[0].value != (*entries)[1].value)
                    torn++;
            }
        });
    for (int n = 1; n <= versions; n++) {
        // Atomic, as g_file_set_contents puts a new file in place.
        g_autoptr(GError) error = nullptr;
        const std::string text = version(n);
        // The length -1 tells GLib to take the text up to its terminating NUL.
        ASSERT_TRUE(g_file_set_contents(host_path(rtsp_conf).c_str(), text.c_str(), -1, &error));
    }
    writing = false;
    // The counters are read only after the joins, when no thread can still change them.
    for (auto &loader : loaders)
        loader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
    // The last version must win: an older number would mean that a load racing with a replacement
    // left stale entries behind.
    EXPECT_EQ(load(), (std::vector<entry>{{"G", "first", "200"}, {"G", "last", "200"}}));
}

} // namespace
