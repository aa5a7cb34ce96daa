// The receivers file through the receivers library: what a client may ask a
// receiver to be, what is kept of it (credentials apart, in a private file),
// and changes that stay whole under concurrent callers.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_root.h"
#include "receivers.h"

namespace {

class ReceiverStore : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar *made = g_dir_make_tmp("receivers-test-XXXXXX", &error);
        ASSERT_NE(made, nullptr) << error->message;
        root = made;
        device_root_set(root.c_str());
        std::filesystem::create_directories(root + "/etc/ws/onvif");
    }

    void TearDown() override
    {
        device_root_set(nullptr);
        std::filesystem::remove_all(root);
    }

    std::string file_path() const { return root + receivers_default_config_path; }

    std::string file_text() const
    {
        std::ifstream in(file_path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    mode_t file_mode() const
    {
        struct stat status = {};
        stat(file_path().c_str(), &status);
        return status.st_mode & 07777;
    }

    receiver create(const receiver_request &request)
    {
        receiver created;
        g_autoptr(GError) error = nullptr;
        EXPECT_TRUE(receivers_create(receivers_default_config_path, request, false, &created, &error))
            << (error ? error->message : "");
        return created;
    }

    std::string root;
};

const receiver_request camera = {"AutoConnect", "rtsp://viewer:s3cret@cam.local:8554/live", "RTP-Unicast", "RTSP",
                                 std::nullopt};

TEST_F(ReceiverStore, ACreatedReceiverReadsBackWithItsCredentialsApartInAPrivateFile)
{
    const receiver created = create(camera);
    EXPECT_EQ(created.token.rfind("Receiver_", 0), 0u);

    receiver found;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(receivers_find(receivers_default_config_path, created.token.c_str(), &found, &error));
    EXPECT_EQ(found.configuration.mode, "AutoConnect");
    EXPECT_EQ(found.configuration.media_uri, "rtsp://cam.local:8554/live");
    EXPECT_EQ(found.configuration.stream, "RTP-Unicast");
    EXPECT_EQ(found.configuration.protocol, "RTSP");
    ASSERT_TRUE(found.credentials.has_value());
    EXPECT_EQ(found.credentials->user, "viewer");
    EXPECT_EQ(found.credentials->password, "s3cret");
    EXPECT_FALSE(found.auto_created);
    EXPECT_EQ(file_mode(), 0600u);
    EXPECT_EQ(file_text().find("viewer:s3cret"), std::string::npos);
}

TEST_F(ReceiverStore, AFileLeftOpenToOthersIsMadePrivateBeforeCredentialsGoIn)
{
    std::ofstream(file_path()) << "# receivers\n";
    chmod(file_path().c_str(), 0644);
    create(camera);
    EXPECT_EQ(file_mode(), 0600u);
    EXPECT_NE(file_text().find("# receivers"), std::string::npos);
}

TEST_F(ReceiverStore, ThroughALinkTheFileItLeadsToIsMadePrivateButNoneOutsideTheRoot)
{
    const std::string inside = root + "/etc/ws/onvif/receivers-data.conf";
    std::ofstream(inside) << "";
    chmod(inside.c_str(), 0644);
    ASSERT_EQ(symlink("receivers-data.conf", file_path().c_str()), 0);
    create(camera);
    struct stat status = {};
    ASSERT_EQ(lstat(file_path().c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(stat(inside.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    g_autoptr(GError) error = nullptr;
    g_autofree gchar *outside_folder = g_dir_make_tmp("receivers-outside-XXXXXX", &error);
    ASSERT_NE(outside_folder, nullptr);
    const std::string outside = std::string(outside_folder) + "/elsewhere.conf";
    std::ofstream(outside) << "";
    chmod(outside.c_str(), 0644);
    ASSERT_EQ(unlink(file_path().c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), file_path().c_str()), 0);
    receiver created;
    EXPECT_FALSE(receivers_create(receivers_default_config_path, camera, false, &created, &error));
    EXPECT_TRUE(g_error_matches(error, RECEIVERS_ERROR, RECEIVERS_ERROR_STORAGE));
    ASSERT_EQ(stat(outside.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    std::filesystem::remove_all(outside_folder);
}

TEST_F(ReceiverStore, ConfigureReplacesTheWholeConfigurationCredentialsIncluded)
{
    const receiver created = create(camera);
    const receiver_request other = {"NeverConnect", "rtsp://other/stream", "RTP-Unicast", "UDP", std::nullopt};
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(receivers_configure(receivers_default_config_path, created.token.c_str(), other, &error));
    receiver found;
    ASSERT_TRUE(receivers_find(receivers_default_config_path, created.token.c_str(), &found, &error));
    EXPECT_EQ(found.configuration.mode, "NeverConnect");
    EXPECT_EQ(found.configuration.media_uri, "rtsp://other/stream");
    EXPECT_EQ(found.configuration.protocol, "UDP");
    EXPECT_FALSE(found.credentials.has_value());
    EXPECT_EQ(file_text().find("s3cret"), std::string::npos);

    ASSERT_TRUE(receivers_set_mode(receivers_default_config_path, created.token.c_str(), "AlwaysConnect", &error));
    ASSERT_TRUE(receivers_find(receivers_default_config_path, created.token.c_str(), &found, &error));
    EXPECT_EQ(found.configuration.mode, "AlwaysConnect");
    EXPECT_EQ(found.configuration.media_uri, "rtsp://other/stream");
}

TEST_F(ReceiverStore, UnknownTokensAreUnknownToEveryCallAndMakeNothing)
{
    const receiver created = create(camera);
    const std::string before = file_text();
    const char *unknown_tokens[] = {"Receiver_00000000", "", "bad]token", "line\nbreak", nullptr};
    for (const char *token : unknown_tokens)
    {
        const std::string name = token != nullptr ? token : "(null)";
        receiver found;
        g_autoptr(GError) find_error = nullptr;
        EXPECT_FALSE(receivers_find(receivers_default_config_path, token, &found, &find_error)) << name;
        EXPECT_TRUE(g_error_matches(find_error, RECEIVERS_ERROR, RECEIVERS_ERROR_UNKNOWN)) << name;
        g_autoptr(GError) configure_error = nullptr;
        EXPECT_FALSE(receivers_configure(receivers_default_config_path, token, camera, &configure_error)) << name;
        EXPECT_TRUE(g_error_matches(configure_error, RECEIVERS_ERROR, RECEIVERS_ERROR_UNKNOWN)) << name;
        g_autoptr(GError) mode_error = nullptr;
        EXPECT_FALSE(receivers_set_mode(receivers_default_config_path, token, "NeverConnect", &mode_error)) << name;
        EXPECT_TRUE(g_error_matches(mode_error, RECEIVERS_ERROR, RECEIVERS_ERROR_UNKNOWN)) << name;
        g_autoptr(GError) delete_error = nullptr;
        EXPECT_FALSE(receivers_delete(receivers_default_config_path, token, &delete_error)) << name;
        EXPECT_TRUE(g_error_matches(delete_error, RECEIVERS_ERROR, RECEIVERS_ERROR_UNKNOWN)) << name;
    }
    EXPECT_EQ(file_text(), before);

    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(receivers_delete(receivers_default_config_path, created.token.c_str(), &error));
    std::vector<receiver> listed;
    ASSERT_TRUE(receivers_list(receivers_default_config_path, &listed, &error));
    EXPECT_TRUE(listed.empty());
}

TEST_F(ReceiverStore, ConfigurationsTheDeviceDoesNotTakeAreRefusedAndKeepNothing)
{
    const receiver_request refused[] = {
        {"Unknown", camera.media_uri, "RTP-Unicast", "RTSP", std::nullopt},
        {"Sometimes", camera.media_uri, "RTP-Unicast", "RTSP", std::nullopt},
        {"AutoConnect", "http://cam/x", "RTP-Unicast", "RTSP", std::nullopt},
        {"AutoConnect", camera.media_uri, "RTP-Multicast", "UDP", std::nullopt},
        {"AutoConnect", camera.media_uri, "RTP-Unicast", "TCP", std::nullopt},
        {"AutoConnect", camera.media_uri, "RTP-Unicast", "RTSP", std::string("HTTP")},
        {"AutoConnect", "rtsps://cam/x", "RTP-Unicast", "HTTP", std::nullopt},
    };
    for (const receiver_request &request : refused)
    {
        receiver created;
        g_autoptr(GError) error = nullptr;
        EXPECT_FALSE(receivers_create(receivers_default_config_path, request, false, &created, &error))
            << request.mode << " " << request.stream << " " << request.protocol;
        EXPECT_TRUE(g_error_matches(error, RECEIVERS_ERROR, RECEIVERS_ERROR_INVALID));
    }
    EXPECT_FALSE(std::filesystem::exists(file_path()));

    const receiver_request taken[] = {
        {"AlwaysConnect", "rtsp://cam/x", "RTP-Unicast", "UDP", std::nullopt},
        {"NeverConnect", "rtsps://cam/x", "RTP-Unicast", "RTSP", std::nullopt},
        {"AutoConnect", "rtsp://cam/x", "RTP-Unicast", "HTTP", std::nullopt},
    };
    for (const receiver_request &request : taken)
        create(request);
}

TEST_F(ReceiverStore, ConcurrentCreatorsMakeExactlyTheBoundOfReceiversUnderUniqueTokens)
{
    // Few enough that no writer waits out the lock's bound on a loaded machine.
    constexpr int thread_count = 4;
    constexpr int per_thread = static_cast<int>(receivers_max) / thread_count + 4;
    std::atomic<int> made{0};
    std::atomic<int> full{0};
    std::mutex other_lock;
    std::vector<std::string> other_messages;
    std::vector<std::thread> creators;
    for (int t = 0; t < thread_count; t++)
        creators.emplace_back([&] {
            for (int n = 0; n < per_thread; n++)
            {
                receiver created;
                g_autoptr(GError) error = nullptr;
                if (receivers_create(receivers_default_config_path, camera, false, &created, &error))
                    made++;
                else if (g_error_matches(error, RECEIVERS_ERROR, RECEIVERS_ERROR_FULL))
                    full++;
                else
                {
                    const std::lock_guard<std::mutex> guard(other_lock);
                    other_messages.push_back(error->message);
                }
            }
        });
    for (std::thread &creator : creators)
        creator.join();
    EXPECT_EQ(made.load(), static_cast<int>(receivers_max));
    EXPECT_EQ(full.load(), thread_count * per_thread - static_cast<int>(receivers_max));
    EXPECT_TRUE(other_messages.empty()) << other_messages.front();
    std::vector<receiver> listed;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(receivers_list(receivers_default_config_path, &listed, &error));
    EXPECT_EQ(listed.size(), receivers_max);
}

} // namespace
