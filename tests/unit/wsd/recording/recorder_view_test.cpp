// wsd's view of the recorder: the published state counts only while the
// recorder holds its lock; an unchanged recorder is the same view (nothing
// read again, whatever the number of jobs); a replaced state file is read
// again; a receiver is as connected as the most connected of its jobs.
#include <unistd.h>

#include <fstream>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "device_root.h"
#include "recorder_view.h"
#include "temp_dir.h"

namespace {

// Gives each test a temporary device root, so the state file and the lock are looked up there and
// not on the real system.
class RecorderView : public ::testing::Test
{
  protected:
    void SetUp() override { device_root_set(root.path.c_str()); }

    void TearDown() override
    {
        // Closing the descriptor gives up the lock. It is -1 when the test took no lock or has
        // already released it.
        if (lock >= 0)
            close(lock);
        device_root_set(nullptr);
    }

    // Writes the state without needing the lock, so a test can leave behind a file that no running
    // recorder stands for. It returns void because the fatal assertions require that.
    void publish(const std::vector<recorder_job_state> &jobs)
    {
        g_autoptr(GError) error = nullptr;
        ASSERT_TRUE(recorder_state_write(jobs, &error)) << error->message;
    }

    // Makes the test itself play the recorder: it counts as running for as long as this descriptor
    // stays open.
    void start_recorder()
    {
        g_autoptr(GError) error = nullptr;
        lock = recorder_lock_take(&error);
        ASSERT_GE(lock, 0) << error->message;
    }

    temp_dir root;
    int lock = -1;
};

// The parameters are in another order than the fields: the recording is given before the receiver
// here but stored after its state. Mind this when adding a field, as all of them are strings but
// the last.
recorder_job_state job(const char *token, const char *state, const char *recording, const char *receiver,
                       const char *receiver_state)
{
    return {token, state, "", receiver, receiver_state, recording, 0};
}

TEST_F(RecorderView, ThePublishedStateCountsWhileTheRecorderHoldsItsLock)
{
    // The file is there but nobody holds the lock, so its job must not show, and the receiver
    // reads as "NotConnected", as an unknown one would.
    publish({job("RecordingJob_1", "Active", "Recording_1", "Receiver_1", "Connected")});
    const auto stale = recorder_view_now();
    EXPECT_FALSE(stale->running);
    EXPECT_EQ(stale->job("RecordingJob_1"), nullptr);
    EXPECT_FALSE(stale->records_into("Recording_1"));
    EXPECT_EQ(stale->receiver_state("Receiver_1"), "NotConnected");

    start_recorder();
    const auto current = recorder_view_now();
    ASSERT_TRUE(current->running);
    ASSERT_NE(current->job("RecordingJob_1"), nullptr);
    EXPECT_EQ(current->job("RecordingJob_1")->state, "Active");
    EXPECT_TRUE(current->records_into("Recording_1"));
    EXPECT_EQ(current->receiver_state("Receiver_1"), "Connected");

    close(lock);
    // Keeps TearDown from closing a descriptor number that may since belong to something else.
    lock = -1;
    EXPECT_FALSE(recorder_view_now()->running);
}

TEST_F(RecorderView, AnUnchangedRecorderIsTheSameViewAndAReplacedStateIsReadAgain)
{
    std::vector<recorder_job_state> jobs;
    for (int n = 0; n < 1000; n++)
        jobs.push_back(job(("RecordingJob_" + std::to_string(n)).c_str(), "Idle", "Recording_1", "Receiver_1",
                           "NotConnected"));
    publish(jobs);
    start_recorder();
    const auto first = recorder_view_now();
    EXPECT_EQ(first->jobs.size(), 1000u);
    // Compares the views themselves and not their contents: the second call must hand back the
    // very same one.
    EXPECT_EQ(recorder_view_now(), first);
    jobs[7] = job("RecordingJob_7", "Error", "Recording_1", "Receiver_1", "Connecting");
    publish(jobs);
    const auto replaced = recorder_view_now();
    EXPECT_NE(replaced, first);
    EXPECT_EQ(replaced->job("RecordingJob_7")->state, "Error");
    // All the jobs name Recording_1, but 999 are Idle and one is in Error, so none of them records
    // into it. One job Connecting among 999 NotConnected is enough for the receiver to read
    // "Connecting".
    EXPECT_FALSE(replaced->records_into("Recording_1"));
    EXPECT_EQ(replaced->receiver_state("Receiver_1"), "Connecting");
}

TEST_F(RecorderView, AReceiverIsAsConnectedAsTheMostConnectedOfItsJobs)
{
    // Both orders of Connected and Connecting are tried, so neither the first nor the last job can
    // simply win. The unknown state "Sideways" must not outrank "NotConnected".
    const struct
    {
        const char *first, *second, *expected;
    } cases[] = {
        {"NotConnected", "NotConnected", "NotConnected"}, {"NotConnected", "Connecting", "Connecting"},
        {"Connected", "Connecting", "Connected"},         {"Connecting", "Connected", "Connected"},
        {"Sideways", "NotConnected", "NotConnected"},
    };
    // The lock is taken once for all cases, so each publish is a state file replaced under a
    // running recorder, and the next view has to notice it.
    start_recorder();
    for (const auto &each : cases)
    {
        SCOPED_TRACE(std::string(each.first) + " and " + each.second);
        publish({job("RecordingJob_1", "Active", "Recording_1", "Receiver_1", each.first),
                 job("RecordingJob_2", "Active", "Recording_2", "Receiver_1", each.second)});
        EXPECT_EQ(recorder_view_now()->receiver_state("Receiver_1"), each.expected);
    }
}

TEST_F(RecorderView, AStateFileThatDoesNotReadIsSaidSo)
{
    start_recorder();
    g_autofree gchar *path = device_root_resolve(recorder_state_path);
    // The group header lacks its closing bracket, so the file does not parse. The stream is a
    // temporary, so the text is flushed and closed by the end of this statement, before the view
    // reads it.
    std::ofstream(path) << "[RecordingJob_1\nState=Active\n";
    const auto view = recorder_view_now();
    EXPECT_TRUE(view->running);
    EXPECT_FALSE(view->unreadable.empty());
    EXPECT_TRUE(view->jobs.empty());
}

} // namespace
