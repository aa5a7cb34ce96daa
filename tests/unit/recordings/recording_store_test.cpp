// Recordings made, changed and deleted through the recording store: what is
// taken, what is kept beside it, the bound under concurrent creators, and a
// deletion that removes the recording's own media and nothing a link leads to.
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "recording_media_folder.h"
#include "recording_store.h"
#include "recordings.h"
#include "recordings_root.h"

namespace {

namespace fs = std::filesystem;
using RecordingStore = RecordingsRoot;
// The store takes this path as the device names it; host(conf) is the same file as the tests reach
// it.
constexpr const char *conf = recordings_default_config_path;

// The store picks the token itself, so a test learns it only from here. A failure is noted and the
// test goes on.
std::string made(const recording_settings &settings)
{
    std::string token;
    g_autoptr(GError) error = nullptr;
    EXPECT_TRUE(recording_store_create(conf, settings, &token, &error)) << error->message;
    return token;
}

TEST_F(RecordingStore, SettingsAreCheckedBeforeAnythingIsWritten)
{
    // Both limits are tried from either side: 64 characters of source and 256 of description are
    // taken, 65 and 257 are not. An empty description is fine, an empty source is not. A line
    // break may stand in the description, but a tab in the source is refused. The bytes \xc3\xa9
    // are one letter in UTF-8, while \xff and a \xc3 with nothing after it are not valid UTF-8.
    const struct
    {
        recording_settings settings;
        bool taken;
    } cases[] = {
        {{"Camera-1", ""}, true},
        {{std::string(64, 's'), std::string(256, 'c')}, true},
        {{"\xc3\xa9\xc3\xa9", "line\nbreak"}, true},
        {{"", "content"}, false},
        {{std::string(65, 's'), ""}, false},
        {{"Camera-1", std::string(257, 'c')}, false},
        {{"Camera\t1", ""}, false},
        {{"Camera-\xff", ""}, false},
        {{"Camera-1", "bad \xc3"}, false},
    };
    for (const auto &one : cases)
    {
        g_autoptr(GError) error = nullptr;
        std::string token;
        const bool taken = recording_store_create(conf, one.settings, &token, &error);
        EXPECT_EQ(taken, one.taken) << one.settings.source;
        if (!taken)
        {
            EXPECT_TRUE(g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_INVALID)) << one.settings.source;
        }
    }
    std::vector<std::string> tokens;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recordings_list(conf, &tokens, &error));
    // Three of the nine cases are taken. A refused one that had left a section behind would raise
    // the count.
    EXPECT_EQ(tokens.size(), 3u);
}

TEST_F(RecordingStore, AChangeKeepsTheKeysBesideTheSettings)
{
    put_recordings("[Stored]\nSource=Camera-1\nFile=/var/recordings/a.mp4\nStartTime=2026-12-24T08:00:00Z\n");
    g_autoptr(GError) error = nullptr;
    // File and StartTime are not among the settings passed, so they must come through the rewrite
    // as they were.
    ASSERT_TRUE(recording_store_configure(conf, "Stored", {"Camera-2", "Gate"}, &error)) << error->message;
    recording found;
    ASSERT_TRUE(recordings_find(conf, "Stored", &found, &error)) << error->message;
    EXPECT_EQ(found.source, "Camera-2");
    EXPECT_EQ(found.description, "Gate");
    EXPECT_EQ(found.file, "/var/recordings/a.mp4");
    EXPECT_TRUE(found.start_time.has_value());

    // Missing could be a token but is not there. The other two cannot be group names in a key
    // file, as a bracket would end the header early. All of them have to give the same error.
    for (const char *unknown : {"Missing", "", "a]b"})
    {
        // GLib wants an unset error passed in. Without the clear, the check below could also match
        // the error of the call before.
        g_clear_error(&error);
        EXPECT_FALSE(recording_store_configure(conf, unknown, {"Camera-2", ""}, &error));
        EXPECT_TRUE(g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_UNKNOWN)) << unknown;
        g_clear_error(&error);
        EXPECT_FALSE(recording_store_delete(conf, unknown, &error));
        EXPECT_TRUE(g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_UNKNOWN)) << unknown;
    }
}

TEST_F(RecordingStore, ConcurrentCreatorsMakeExactlyTheBound)
{
    put_recordings("[Stored]\nSource=Camera-1\n");
    // One recording is there already, so recordings_max - 1 more fit. The 80 tries, 8 threads with
    // 10 each, have to be enough to reach that.
    constexpr int threads = 8;
    constexpr int attempts_each = 10;
    std::atomic<int> created{0};
    std::atomic<int> full{0};
    std::atomic<int> other{0};
    std::vector<std::thread> creators;
    for (int t = 0; t < threads; t++)
        creators.emplace_back([&] {
            for (int i = 0; i < attempts_each; i++)
            {
                std::string token;
                g_autoptr(GError) error = nullptr;
                // Each try adds to exactly one counter, so those not created must all be full, and
                // an error of some other kind cannot pass for a full store.
                if (recording_store_create(conf, {"Camera", ""}, &token, &error))
                    created++;
                else if (g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_FULL))
                    full++;
                else
                    other++;
            }
        });
    // The threads use the counters by reference, so they have to end before the counters are read
    // and before these go out of scope.
    for (auto &creator : creators)
        creator.join();
    EXPECT_EQ(created.load(), static_cast<int>(recordings_max) - 1);
    EXPECT_EQ(full.load(), threads * attempts_each - created.load());
    EXPECT_EQ(other.load(), 0);
    std::vector<std::string> tokens;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recordings_list(conf, &tokens, &error));
    // A set drops repeats: had two creators been given the same token, it would hold fewer than
    // the bound.
    EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()).size(), recordings_max);
}

class MediaFolder : public RecordingsRoot
{
  protected:
    void SetUp() override
    {
        RecordingsRoot::SetUp();
        // A sibling of the root, for links within the root to point at. If anything is lost or
        // appears here, a link was followed. The name is built from root, so the base class has to
        // be set up first.
        outside = root + "-outside";
        fs::create_directories(outside + "/folder");
        put_outside("/file", "keep");
        put_outside("/folder/inner", "keep");
    }

    void TearDown() override
    {
        // This folder is not under the root, so it has to be removed separately.
        fs::remove_all(outside);
        RecordingsRoot::TearDown();
    }

    void put_outside(const std::string &name, const std::string &contents) const
    {
        std::ofstream(outside + name, std::ios::binary) << contents;
    }

    std::string media(const std::string &token) const
    {
        return std::string(recordings_device_media_folder) + "/" + token;
    }

    std::string outside;
};

TEST_F(MediaFolder, TheRecordingsFolderGoesWithItAndNoLinkIsFollowed)
{
    const std::string token = made({"Camera-1", ""});
    const std::string other = made({"Camera-2", ""});
    put(media(token) + "/0001.mkv", "segment");
    put(media(token) + "/day/0002.mkv", "segment");
    put(media(other) + "/0001.mkv", "other");
    // The links lead to a file, to a folder from one level further down, and to the configuration.
    // The links themselves have to go, and what they point to has to stay.
    fs::create_symlink(outside + "/file", host(media(token)) + "/file-link");
    fs::create_symlink(outside + "/folder", host(media(token)) + "/day/folder-link");
    fs::create_symlink(host(conf), host(media(token)) + "/conf-link");

    g_autoptr(GError) error = nullptr;
    // Two calls share the work: the store takes the recording out of the configuration, the next
    // call removes its media.
    ASSERT_TRUE(recording_store_delete(conf, token.c_str(), &error)) << error->message;
    ASSERT_TRUE(recording_media_folder_remove(token.c_str(), &error)) << error->message;
    // symlink_status does not follow links, so a link left at this path would be noticed even if
    // it led nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(host(media(token)))));
    EXPECT_TRUE(fs::exists(outside + "/file"));
    EXPECT_TRUE(fs::exists(outside + "/folder/inner"));
    EXPECT_TRUE(fs::exists(host(conf)));
    EXPECT_TRUE(fs::exists(host(media(other)) + "/0001.mkv"));
    recording found;
    EXPECT_FALSE(recordings_find(conf, token.c_str(), &found, &error));
}

TEST_F(MediaFolder, ALinkOnTheWayOrATokenThatIsNoNameRemovesNothing)
{
    fs::create_directories(outside + "/Recording_1");
    put_outside("/Recording_1/segment", "not the device's");
    // Only the parent is made, because the media folder itself is to be a link.
    fs::create_directories(fs::path(host(recordings_device_media_folder)).parent_path());
    fs::create_symlink(outside, host(recordings_device_media_folder));
    g_autoptr(GError) error = nullptr;
    // Having nothing to remove is a success, and a media folder reached through a link counts as
    // that. The segment outside shows that the link was not followed.
    EXPECT_TRUE(recording_media_folder_remove("Recording_1", &error));
    EXPECT_TRUE(fs::exists(outside + "/Recording_1/segment"));

    // This removes the link and not the folder it points to, so a real media folder can take its
    // place.
    fs::remove(host(recordings_device_media_folder));
    put(media("kept") + "/segment", "media");
    fs::create_symlink(outside + "/folder", host(media("linked")));
    // Joined to the media folder, the empty token and "." would name that folder itself, ".." the
    // one above it, and "kept/.." would lead back to it, so removing by them would take kept
    // along. The last token is a plain name, but a link stands there.
    for (const char *token : {"..", ".", "", "kept/..", "../ws/recordings/kept", "linked"})
    {
        EXPECT_TRUE(recording_media_folder_remove(token, &error)) << token;
        EXPECT_TRUE(fs::exists(host(media("kept")) + "/segment")) << token;
        EXPECT_TRUE(fs::exists(outside + "/folder/inner")) << token;
    }
}

TEST_F(MediaFolder, TheRecorderMakesTheFolderPrivateAndRefusesALinkOnTheWay)
{
    std::string host_path;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recording_media_folder_make("Recording_1", &host_path, &error)) << error->message;
    EXPECT_EQ(host_path, host(media("Recording_1")));
    // The owner may do anything, the group may read and enter, and others get nothing, which is
    // 0750.
    EXPECT_EQ(fs::status(host_path).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // Made again: the same folder, what it holds kept.
    put(media("Recording_1") + "/segments.conf", "kept");
    ASSERT_TRUE(recording_media_folder_make("Recording_1", &host_path, &error)) << error->message;
    EXPECT_TRUE(fs::exists(host_path + "/segments.conf"));

    fs::create_symlink(outside + "/folder", host(media("linked")));
    for (const char *token : {"linked", "..", ".", "", "a/b"})
    {
        g_clear_error(&error);
        EXPECT_FALSE(recording_media_folder_make(token, &host_path, &error)) << token;
        EXPECT_TRUE(g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_WRITE)) << token;
        // The message must not give away where the root lies, as it would with the host path in
        // it.
        EXPECT_EQ(std::string(error->message).find(root), std::string::npos) << error->message;
    }
    // remove_all takes away the link named linked without following it. The whole media folder
    // then becomes a link to an existing folder, so a folder made through it would turn up
    // outside.
    fs::remove_all(host(recordings_device_media_folder));
    fs::create_symlink(outside, host(recordings_device_media_folder));
    g_clear_error(&error);
    EXPECT_FALSE(recording_media_folder_make("Recording_2", &host_path, &error));
    EXPECT_FALSE(fs::exists(outside + "/Recording_2"));
}

} // namespace
