// The shared reader's own contract: which result each kind of path gives, and
// a regular file read byte for byte. What the libraries make of the results is
// tested through them.
#include "file_read.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

namespace {

class FileRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar *made = g_dir_make_tmp("file-read-test-XXXXXX", &error);
        ASSERT_NE(made, nullptr) << error->message;
        folder = made;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string path(const char *name) const { return folder + "/" + name; }
    void put(const char *name, const std::string &text) const
    {
        std::ofstream(path(name), std::ios::binary) << text;
    }

    std::string folder;
};

TEST_F(FileRead, EachRefusalHasItsOwnResultAndLeavesEverythingAlone)
{
    struct
    {
        const char *what;
        std::function<void(const std::string &)> make;
        int result;
    } const cases[] = {
        {"missing", [](const std::string &) {}, ENOENT},
        {"folder", [](const std::string &at) { ASSERT_EQ(mkdir(at.c_str(), 0700), 0); }, file_read_not_regular},
        // Nobody writes to it: a blocking read would never return.
        {"pipe", [](const std::string &at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, file_read_not_regular},
        {"one byte over the limit",
         [](const std::string &at) { std::ofstream(at) << std::string(file_read_limit + 1, 'x'); },
         file_read_too_large},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string at = path(c.what);
        c.make(at);
        g_autoptr(GByteArray) contents = g_byte_array_new();
        std::optional<file_identity> identity;
        struct stat status;
        EXPECT_EQ(file_read_whole(at.c_str(), contents, &status, &identity), c.result);
        EXPECT_EQ(contents->len, 0u);
        EXPECT_FALSE(identity.has_value());
    }
}

TEST_F(FileRead, ARegularFileComesWholeWithItsStatusAndIdentity)
{
    // Longer than one read, NUL bytes included: nothing is cut or dropped.
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += std::string("line\0", 5) + std::to_string(i);
    put("file", text);

    g_autoptr(GByteArray) contents = g_byte_array_new();
    std::optional<file_identity> identity;
    struct stat status;
    ASSERT_EQ(file_read_whole(path("file").c_str(), contents, &status, &identity), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(contents->data), contents->len), text);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, static_cast<off_t>(text.size()));

    struct stat now;
    ASSERT_EQ(stat(path("file").c_str(), &now), 0);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(*identity, file_identity_from(now));
}

} // namespace
