// What the cache keeps and when it lets go, with real files in a temporary
// folder and a loader that counts its calls.
#include "parsed_file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

namespace {

class ParsedFileCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar *made = g_dir_make_tmp("filecache-test-XXXXXX", &error);
        ASSERT_NE(made, nullptr) << error->message;
        folder = made;
        clock = {4102444800, 0}; // 2100
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string path(const char *name) const { return folder + "/" + name; }

    // Rewrites the file in place (same inode).
    void put(const char *name, const std::string &text) const { std::ofstream(path(name)) << text; }

    // The file's text as the loader sees it; what it does with identity says
    // what the cache may keep.
    std::shared_ptr<const std::string> get(const char *name, bool certain = true)
    {
        return cache.get(path(name), [&] {
            loads++;
            parsed_file<std::string> loaded;
            const int fd = open(path(name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return loaded;
            file_identity identity;
            if (file_identity_of(fd, &identity) && certain)
                loaded.identity = identity;
            close(fd);
            std::ifstream in(path(name));
            std::ostringstream text;
            text << in.rdbuf();
            loaded.parsed = std::make_shared<const std::string>(text.str());
            return loaded;
        });
    }

    // The clock files are stamped with: by default long after every file
    // of the test, whose times are then settled.
    static timespec now() { return clock; }
    static inline timespec clock;

    std::string folder;
    parsed_file_cache<std::string> cache{2, now};
    int loads = 0;
};

TEST_F(ParsedFileCache, KeepsWhatLoadedUntilTheFileChanges)
{
    put("a", "one");
    ASSERT_EQ(*get("a"), "one");
    EXPECT_EQ(*get("a"), "one");
    EXPECT_EQ(loads, 1);

    put("a", "two!");
    EXPECT_EQ(*get("a"), "two!");
    EXPECT_EQ(loads, 2);

    std::filesystem::remove(path("a"));
    EXPECT_EQ(get("a"), nullptr);
    EXPECT_EQ(loads, 3);
}

TEST_F(ParsedFileCache, KeepsNeitherFailuresNorUncertainLoads)
{
    EXPECT_EQ(get("missing"), nullptr);
    EXPECT_EQ(get("missing"), nullptr);
    EXPECT_EQ(loads, 2);

    put("a", "one");
    get("a", false);
    get("a", false);
    EXPECT_EQ(loads, 4);
}

TEST_F(ParsedFileCache, AFileChangedWithinTheCurrentTickIsNotKept)
{
    // Changed again within the tick, it would keep its times.
    put("a", "one");
    struct stat status;
    ASSERT_EQ(stat(path("a").c_str(), &status), 0);
    clock = status.st_ctim;
    get("a");
    get("a");
    EXPECT_EQ(loads, 2);

    clock.tv_nsec++;
    get("a");
    get("a");
    EXPECT_EQ(loads, 3);
}

TEST_F(ParsedFileCache, TheLeastRecentlyUsedGoesFirst)
{
    for (const char *name : {"a", "b", "c"})
        put(name, name);
    get("a");
    get("b");
    get("a"); // b is now the least recently used
    get("c");
    EXPECT_EQ(loads, 3);
    get("a");
    get("c");
    EXPECT_EQ(loads, 3);
    EXPECT_EQ(*get("b"), "b");
    EXPECT_EQ(loads, 4);
}

TEST_F(ParsedFileCache, ForgetDropsTheNamedPathsAndEveryNameOfTheFile)
{
    put("a", "a");
    put("b", "b");
    ASSERT_EQ(symlink(path("a").c_str(), path("link").c_str()), 0);
    get("link");
    get("b");
    EXPECT_EQ(loads, 2);

    struct stat status;
    ASSERT_EQ(stat(path("a").c_str(), &status), 0);
    cache.forget({path("a").c_str()}, &status);
    get("link"); // another name of the forgotten file
    EXPECT_EQ(loads, 3);
    get("b");
    EXPECT_EQ(loads, 3);

    cache.forget({path("b").c_str()}, nullptr);
    get("b");
    get("link");
    EXPECT_EQ(loads, 4);
}

TEST_F(ParsedFileCache, ALoadThatAForgetOverlapsIsNotKept)
{
    // The writer replaced the file while this load was under way: what the
    // load read may be the old file, so the next read reads again.
    put("a", "old");
    cache.get(path("a"), [&] {
        loads++;
        parsed_file<std::string> loaded;
        struct stat status;
        EXPECT_EQ(stat(path("a").c_str(), &status), 0);
        loaded.identity = file_identity_from(status);
        loaded.parsed = std::make_shared<const std::string>("old");
        cache.forget({path("a").c_str()}, nullptr);
        return loaded;
    });
    get("a");
    EXPECT_EQ(loads, 2);
    get("a");
    EXPECT_EQ(loads, 2);
}

} // namespace
