// The jobs file through the recording_jobs library: what a job may be, what
// is kept of it in the form a recorder reads, changes of one key that keep
// the others, and the bound under concurrent creators.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "device_root.h"
#include "recording_jobs.h"

namespace {

constexpr const char *conf = recording_jobs_default_config_path;

class RecordingJobStore : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar *made = g_dir_make_tmp("recording-jobs-test-XXXXXX", &error);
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

    std::string file_text() const
    {
        std::ifstream in(root + conf, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string root;
};

recording_job job_of(const std::string &recording, const std::string &receiver)
{
    return {"", recording, "Idle", 1, receiver, false, "video"};
}

TEST_F(RecordingJobStore, SettingsAreCheckedBeforeAnythingIsWritten)
{
    const recording_job good = job_of("Recording_1", "Receiver_1");
    struct
    {
        const char *what;
        recording_job job;
    } refused[] = {
        {"mode", {"", "Recording_1", "Paused", 1, "Receiver_1", false, "video"}},
        {"priority", {"", "Recording_1", "Idle", -1, "Receiver_1", false, "video"}},
        {"recording", {"", "", "Idle", 1, "Receiver_1", false, "video"}},
        {"receiver", {"", "Recording_1", "Idle", 1, "", false, "video"}},
        {"empty tag", {"", "Recording_1", "Idle", 1, "Receiver_1", false, ""}},
        {"long tag", {"", "Recording_1", "Idle", 1, "Receiver_1", false, std::string(65, 't')}},
        {"tag with a line break", {"", "Recording_1", "Idle", 1, "Receiver_1", false, "vi\ndeo"}},
        {"tag not UTF-8", {"", "Recording_1", "Idle", 1, "Receiver_1", false, "vid\xff"}},
    };
    for (const auto &one : refused)
    {
        std::string token;
        g_autoptr(GError) error = nullptr;
        EXPECT_FALSE(recording_jobs_create(conf, one.job, &token, &error)) << one.what;
        EXPECT_TRUE(g_error_matches(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_INVALID)) << one.what;
    }
    EXPECT_FALSE(std::filesystem::exists(root + conf));
    std::string token;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recording_jobs_create(conf, good, &token, &error)) << error->message;
    recording_job bad_change = good;
    bad_change.mode = "Paused";
    EXPECT_FALSE(recording_jobs_configure(conf, token.c_str(), bad_change, &error));
    g_clear_error(&error);
    EXPECT_FALSE(recording_jobs_set_mode(conf, token.c_str(), "Recording", &error));
    recording_job found;
    g_clear_error(&error);
    ASSERT_TRUE(recording_jobs_find(conf, token.c_str(), &found, &error));
    EXPECT_EQ(found.mode, "Idle");
}

TEST_F(RecordingJobStore, AJobIsKeptWithEveryKeyAndChangesKeepTheOthers)
{
    std::string token;
    g_autoptr(GError) error = nullptr;
    recording_job made = {"", "Recording_1", "Active", 7, "Receiver_1", true, "video 1"};
    ASSERT_TRUE(recording_jobs_create(conf, made, &token, &error)) << error->message;
    EXPECT_NE(file_text().find("[" + token + "]\nRecording=Recording_1\nMode=Active\nPriority=7\n"
                               "Receiver=Receiver_1\nAutoCreatedReceiver=true\nSourceTag=video 1\n"),
              std::string::npos)
        << file_text();
    ASSERT_TRUE(recording_jobs_set_mode(conf, token.c_str(), "Idle", &error)) << error->message;
    recording_job found;
    ASSERT_TRUE(recording_jobs_find(conf, token.c_str(), &found, &error)) << error->message;
    made.token = token;
    made.mode = "Idle";
    EXPECT_EQ(std::tie(found.token, found.recording, found.mode, found.priority, found.receiver,
                       found.auto_created_receiver, found.source_tag),
              std::tie(made.token, made.recording, made.mode, made.priority, made.receiver,
                       made.auto_created_receiver, made.source_tag));

    bool used = false;
    ASSERT_TRUE(recording_jobs_use_receiver(conf, "Receiver_1", &used, &error));
    EXPECT_TRUE(used);
    ASSERT_TRUE(recording_jobs_use_receiver(conf, "Receiver_2", &used, &error));
    EXPECT_FALSE(used);
    ASSERT_TRUE(recording_jobs_delete(conf, token.c_str(), &error));
    ASSERT_TRUE(recording_jobs_use_receiver(conf, "Receiver_1", &used, &error));
    EXPECT_FALSE(used);
    for (const char *unknown : {token.c_str(), "", "a]b"})
    {
        g_clear_error(&error);
        EXPECT_FALSE(recording_jobs_find(conf, unknown, &found, &error));
        EXPECT_TRUE(g_error_matches(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_UNKNOWN)) << unknown;
        g_clear_error(&error);
        EXPECT_FALSE(recording_jobs_set_mode(conf, unknown, "Active", &error));
        EXPECT_TRUE(g_error_matches(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_UNKNOWN)) << unknown;
    }
}

TEST_F(RecordingJobStore, ConcurrentCreatorsMakeExactlyTheBound)
{
    constexpr int threads = 8;
    constexpr int attempts_each = 6;
    std::atomic<int> created{0};
    std::atomic<int> full{0};
    std::vector<std::thread> creators;
    for (int t = 0; t < threads; t++)
        creators.emplace_back([&] {
            for (int i = 0; i < attempts_each; i++)
            {
                std::string token;
                g_autoptr(GError) error = nullptr;
                if (recording_jobs_create(conf, job_of("Recording_1", "Receiver_1"), &token, &error))
                    created++;
                else if (g_error_matches(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_FULL))
                    full++;
            }
        });
    for (auto &creator : creators)
        creator.join();
    EXPECT_EQ(created.load(), static_cast<int>(recording_jobs_max));
    EXPECT_EQ(full.load(), threads * attempts_each - created.load());
    std::vector<recording_job> jobs;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recording_jobs_list(conf, &jobs, &error));
    std::set<std::string> tokens;
    for (const recording_job &job : jobs)
        tokens.insert(job.token);
    EXPECT_EQ(tokens.size(), recording_jobs_max);
}

} // namespace
