// The lock over the jobs and what they name: one holder at a time, across
// threads; a bounded wait for a holder that keeps it; a lock file that is a
// link or that another account could open is refused, never followed.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "device_root.h"
#include "recording_jobs.h"
#include "recording_jobs_lock.h"
#include "temp_dir.h"

namespace {

constexpr const char *conf = recording_jobs_default_config_path;

class RecordingJobsLock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        device_root_set(root.path.c_str());
        std::filesystem::create_directories(root.path + "/etc/ws/onvif");
    }

    void TearDown() override { device_root_set(nullptr); }

    std::string lock_path() const { return root.path + "/etc/ws/onvif/.recording_jobs.conf.references"; }

    temp_dir root;
};

TEST_F(RecordingJobsLock, OneHolderAtATime)
{
    std::atomic<int> holders{0};
    std::atomic<int> most{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int round = 0; round < 25; round++)
            {
                recording_jobs_lock lock;
                g_autoptr(GError) error = nullptr;
                if (!lock.take(conf, &error))
                {
                    failures++;
                    continue;
                }
                const int now = ++holders;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now))
                {
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                holders--;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(most.load(), 1);
    struct stat status;
    ASSERT_EQ(stat(lock_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(RecordingJobsLock, AHolderThatKeepsItCostsABoundedWaitAndAClearError)
{
    recording_jobs_lock held;
    ASSERT_TRUE(held.take(conf, nullptr));
    std::thread other([&] {
        recording_jobs_lock waiting;
        g_autoptr(GError) error = nullptr;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(waiting.take(conf, &error));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(recording_jobs_lock_wait_ms));
        EXPECT_TRUE(g_error_matches(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_STORAGE));
    });
    other.join();
}

TEST_F(RecordingJobsLock, ALockFileOthersCouldHoldIsRefused)
{
    const std::string elsewhere = root.path + "/elsewhere";
    std::ofstream(elsewhere) << "not a lock";
    chmod(elsewhere.c_str(), 0600);
    struct
    {
        const char *name;
        void (*make)(const std::string &lock, const std::string &target);
    } cases[] = {
        {"a link", [](const std::string &lock, const std::string &target) {
             ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
         }},
        {"readable by others", [](const std::string &lock, const std::string &) {
             std::ofstream(lock).close();
             chmod(lock.c_str(), 0644);
         }},
        {"a folder", [](const std::string &lock, const std::string &) { mkdir(lock.c_str(), 0700); }},
    };
    for (const auto &each : cases)
    {
        SCOPED_TRACE(each.name);
        std::filesystem::remove_all(lock_path());
        each.make(lock_path(), elsewhere);
        recording_jobs_lock lock;
        g_autoptr(GError) error = nullptr;
        EXPECT_FALSE(lock.take(conf, &error));
        EXPECT_TRUE(g_error_matches(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_STORAGE));
    }
    std::ifstream kept(elsewhere);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "not a lock");
}

} // namespace
