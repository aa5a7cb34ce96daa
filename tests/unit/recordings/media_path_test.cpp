// Where a recording's media lies: always inside the device root, links and
// ".." resolved as the device would resolve them.
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "recordings.h"
#include "recordings_root.h"

namespace {

using RecordingMedia = RecordingsRoot;

// Builds a recording in memory, so the path tests need no configuration file. std::nullopt stands
// for a group without a File key.
recording with_file(std::optional<std::string> file)
{
    recording made;
    made.token = "Recording-1";
    made.file = std::move(file);
    return made;
}

TEST_F(RecordingMedia, FilesAndLinksInsideTheRootLeadToTheRealFile)
{
    put("/var/recordings/front.mp4", "media");
    std::filesystem::create_directories(host("/data"));
    // An absolute target is a device path: it has to be looked up from the device root again.
    // Followed by the host as it stands, it would lead to the host's own /var/recordings.
    ASSERT_EQ(symlink("/var/recordings/front.mp4", host("/data/absolute.mp4").c_str()), 0);
    // A relative target counts from the folder of the link: from /data one step up is the device
    // root, then down to the file.
    ASSERT_EQ(symlink("../var/recordings/front.mp4", host("/data/relative.mp4").c_str()), 0);
    ASSERT_EQ(symlink("/var/recordings", host("/data/folder").c_str()), 0);
    // The expected path is canonical because the temporary folder may itself lie behind a link,
    // and the result is compared as text.
    const std::string real = std::filesystem::canonical(host("/var/recordings/front.mp4")).string();
    // All spellings must give the same host path. In the last one the parent steps start at the
    // root and stay there, so /../../var/recordings/front.mp4 is /var/recordings/front.mp4.
    for (const char *file : {"/var/recordings/front.mp4", "/var/recordings/../recordings/./front.mp4",
                             "/data/absolute.mp4", "/data/relative.mp4", "/data/folder/front.mp4",
                             "/../../var/recordings/front.mp4"})
    {
        SCOPED_TRACE(file);
        std::string host_path;
        g_autoptr(GError) error = nullptr;
        ASSERT_TRUE(recordings_media_host_path(with_file(file), &host_path, &error)) << error->message;
        EXPECT_EQ(host_path, real);
    }
}

TEST_F(RecordingMedia, WhatLeadsOutOfTheRootOrToNoFileIsRefused)
{
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *outside_folder = g_dir_make_tmp("recordings-outside-XXXXXX", &error);
    ASSERT_NE(outside_folder, nullptr) << error->message;
    const std::string outside = std::string(outside_folder) + "/secret.mp4";
    // The file really exists on the host, so a lookup that followed a path or link out of the root
    // would find it and wrongly succeed.
    g_file_set_contents(outside.c_str(), "secret", -1, nullptr);
    // The parent steps are meant to reach the host's root from deep inside the device root;
    // outside starts with a slash, so the two parts join into one path.
    const std::string climbs = "../../../../../../../../.." + outside;

    put("/var/recordings/front.mp4", "media");
    std::filesystem::create_directories(host("/var/recordings/folder"));
    ASSERT_EQ(symlink(outside.c_str(), host("/var/recordings/host-link.mp4").c_str()), 0);
    ASSERT_EQ(symlink(climbs.c_str(), host("/var/recordings/climbing-link.mp4").c_str()), 0);
    ASSERT_EQ(symlink("nowhere.mp4", host("/var/recordings/dangling.mp4").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, so a lookup that simply
    // opened this one would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(host("/var/recordings/fifo.mp4").c_str(), 0600), 0);

    // Two codes are told apart: NO_MEDIA when the recording names no file at all, MEDIA when it
    // names one that cannot be used.
    struct
    {
        const char *what;
        std::optional<std::string> file;
        RecordingsError code;
    } const cases[] = {
        {"no File", std::nullopt, RECORDINGS_ERROR_NO_MEDIA},
        {"empty File", "", RECORDINGS_ERROR_NO_MEDIA},
        {"relative path", "var/recordings/front.mp4", RECORDINGS_ERROR_MEDIA},
        {"host path of a file outside", outside, RECORDINGS_ERROR_MEDIA},
        {"climbing out with ..", climbs, RECORDINGS_ERROR_MEDIA},
        {"link to a host path", "/var/recordings/host-link.mp4", RECORDINGS_ERROR_MEDIA},
        {"link climbing out", "/var/recordings/climbing-link.mp4", RECORDINGS_ERROR_MEDIA},
        {"dangling link", "/var/recordings/dangling.mp4", RECORDINGS_ERROR_MEDIA},
        {"missing file", "/var/recordings/missing.mp4", RECORDINGS_ERROR_MEDIA},
        {"folder", "/var/recordings/folder", RECORDINGS_ERROR_MEDIA},
        {"FIFO", "/var/recordings/fifo.mp4", RECORDINGS_ERROR_MEDIA},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // A value set beforehand shows that a refusal leaves the output alone, so a caller's old
        // value survives a failed call.
        std::string host_path = "untouched";
        g_autoptr(GError) refused = nullptr;
        EXPECT_FALSE(recordings_media_host_path(with_file(c.file), &host_path, &refused));
        EXPECT_TRUE(g_error_matches(refused, RECORDINGS_ERROR, c.code)) << (refused ? refused->message : "none");
        EXPECT_EQ(host_path, "untouched");
        // Messages name device paths, never where the root lies.
        if (refused != nullptr)
        {
            EXPECT_EQ(std::string(refused->message).find(root), std::string::npos) << refused->message;
        }
    }
    // This folder lies beside the device root, not in it, so TearDown does not remove it.
    std::filesystem::remove_all(outside_folder);
}

// The media opened is the media checked: a path swapped for a link out of the
// root after the check still reads the file that was inside, also through the
// descriptor's /proc/self/fd link (what rtspd gives GStreamer to open).
TEST_F(RecordingMedia, WhatIsOpenedStaysTheFileCheckedWhateverHappensToItsPath)
{
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *outside_folder = g_dir_make_tmp("recordings-outside-XXXXXX", &error);
    ASSERT_NE(outside_folder, nullptr) << error->message;
    const std::string outside = std::string(outside_folder) + "/front.mp4";
    ASSERT_TRUE(g_file_set_contents(outside.c_str(), "secret", -1, nullptr));
    put("/var/recordings/front.mp4", "media");

    // Returns an open descriptor or a negative number. From here on the descriptor stands for the
    // media, whatever the path comes to name.
    const int media = recordings_media_open(with_file("/var/recordings/front.mp4"), &error);
    ASSERT_GE(media, 0) << error->message;
    // Renaming the folder moves the name, not the file: the open descriptor keeps referring to the
    // same file, now under /var/moved.
    std::filesystem::rename(host("/var/recordings"), host("/var/moved"));
    // Now the configured path, as the host resolves it, names the outside file of the same name.
    // Reading "secret" below would therefore mean that the path was resolved a second time.
    ASSERT_EQ(symlink(outside_folder, host("/var/recordings").c_str()), 0);

    // On Linux, opening this link opens the file behind the descriptor itself and does not walk
    // the old path again.
    g_autofree gchar *link = g_strdup_printf("/proc/self/fd/%d", media);
    gchar *through_link = nullptr;
    ASSERT_TRUE(g_file_get_contents(link, &through_link, nullptr, &error)) << error->message;
    EXPECT_STREQ(through_link, "media");
    g_free(through_link);
    char read_back[16] = {};
    // pread takes its own offset, so the read starts at the first byte wherever the descriptor
    // stands. The five bytes are "media"; the spare zero byte ends the string for the comparison
    // below.
    EXPECT_EQ(pread(media, read_back, sizeof read_back - 1, 0), 5);
    EXPECT_STREQ(read_back, "media");
    close(media);

    // Opened again now, the swapped path is refused as leading out.
    g_autoptr(GError) refused = nullptr;
    // A second call checks the path afresh and returns no descriptor, so there is nothing to
    // close.
    EXPECT_LT(recordings_media_open(with_file("/var/recordings/front.mp4"), &refused), 0);
    EXPECT_TRUE(g_error_matches(refused, RECORDINGS_ERROR, RECORDINGS_ERROR_MEDIA));
    std::filesystem::remove_all(outside_folder);
}

} // namespace
