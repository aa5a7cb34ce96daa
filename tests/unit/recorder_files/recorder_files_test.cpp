// The recorder's published files through the recorder_files library: what a
// segments list keeps and refuses, the jobs' state, and the lock that tells
// readers whether a recorder runs.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "device_root.h"
#include "recorder_files.h"

namespace {

constexpr const char folder[] = "/var/lib/ws/recordings/Recording_1";

class RecorderFiles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar *made = g_dir_make_tmp("recorder-files-test-XXXXXX", &error);
        ASSERT_NE(made, nullptr) << error->message;
        root = made;
        device_root_set(root.c_str());
        std::filesystem::create_directories(root + folder);
    }

    void TearDown() override
    {
        device_root_set(nullptr);
        std::filesystem::remove_all(root);
    }

    void write_list(const std::string &text)
    {
        std::ofstream(root + folder + "/segments.conf") << text;
    }

    std::string root;
};

// 2027-01-04T22:30:00.123Z
constexpr gint64 at = 1799101800123000;

recorded_segment segment_at(gint64 start_us, gint64 length_us, bool open = false)
{
    recorded_segment segment;
    segment.file = recorded_segment_file_name(start_us);
    segment.start_us = start_us;
    segment.end_us = start_us + length_us;
    segment.open = open;
    segment.codec = "H264";
    segment.width = 1920;
    segment.height = 1080;
    segment.frame_rate = 25;
    segment.bitrate = 2000000;
    return segment;
}

TEST_F(RecorderFiles, SegmentNamesSortInTimeAndOnlyTheirShapeIsTaken)
{
    EXPECT_EQ(recorded_segment_file_name(at), "20270104T223000.123Z.mkv");
    EXPECT_LT(recorded_segment_file_name(at), recorded_segment_file_name(at + 1000));
    EXPECT_LT(recorded_segment_file_name(at + 999000), recorded_segment_file_name(at + 10 * G_USEC_PER_SEC));
    const struct
    {
        const char *name;
        bool valid;
    } cases[] = {
        {"20270104T223000.123Z.mkv", true},  {"20270104T223000.123Z.mp4", false},
        {"../04T223000.123Z.mkv", false},    {"20270104T223000.123Z.mkv/", false},
        {"2027010xT223000.123Z.mkv", false}, {"", false},
        {"segments.conf", false},            {".20270104T223000.123Z.mkv", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(recorded_segment_file_name_valid(c.name), c.valid) << c.name;
    EXPECT_FALSE(recorded_segment_file_name_valid(nullptr));
}

TEST_F(RecorderFiles, AListIsReadBackAsWritten)
{
    const std::vector<recorded_segment> written = {segment_at(at, 60 * G_USEC_PER_SEC),
                                                   segment_at(at + 90 * G_USEC_PER_SEC, 4500 * 1000, true)};
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recorded_segments_write(folder, written, &error)) << error->message;
    std::vector<recorded_segment> read;
    bool listed = false;
    ASSERT_TRUE(recorded_segments_read(folder, &read, &listed, &error)) << error->message;
    ASSERT_TRUE(listed);
    ASSERT_EQ(read.size(), 2u);
    for (std::size_t i = 0; i < read.size(); ++i)
    {
        EXPECT_EQ(read[i].file, written[i].file);
        EXPECT_EQ(read[i].start_us, written[i].start_us);
        EXPECT_EQ(read[i].end_us, written[i].end_us);
        EXPECT_EQ(read[i].open, written[i].open);
        EXPECT_EQ(read[i].codec, "H264");
        EXPECT_EQ(read[i].width, 1920);
        EXPECT_EQ(read[i].height, 1080);
        EXPECT_DOUBLE_EQ(read[i].frame_rate, 25);
        EXPECT_EQ(read[i].bitrate, 2000000);
    }
    // Rewritten with a longer open segment: the next read sees it.
    std::vector<recorded_segment> grown = written;
    grown.back().end_us += 1000 * 1000;
    ASSERT_TRUE(recorded_segments_write(folder, grown, &error)) << error->message;
    ASSERT_TRUE(recorded_segments_read(folder, &read, &listed, &error)) << error->message;
    EXPECT_EQ(read.back().end_us, grown.back().end_us);
}

TEST_F(RecorderFiles, AFolderWithoutAListHoldsNoSegments)
{
    std::vector<recorded_segment> read = {segment_at(at, 1)};
    bool listed = true;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recorded_segments_read(folder, &read, &listed, &error));
    EXPECT_FALSE(listed);
    EXPECT_TRUE(read.empty());
}

TEST_F(RecorderFiles, ListsThatNameWhatNoSegmentIsAreRefused)
{
    const char *const lists[] = {
        // a path instead of a segment's name
        "[../../../etc/passwd]\nStart=2027-01-04T22:30:00.000Z\nEnd=2027-01-04T22:31:00.000Z\n",
        // an end before the start
        "[20270104T223000.000Z.mkv]\nStart=2027-01-04T22:30:00.000Z\nEnd=2027-01-04T22:29:00.000Z\n",
        // no times
        "[20270104T223000.000Z.mkv]\nOpen=true\n",
        // starts out of order
        "[20270104T223100.000Z.mkv]\nStart=2027-01-04T22:31:00.000Z\nEnd=2027-01-04T22:32:00.000Z\n"
        "[20270104T223000.000Z.mkv]\nStart=2027-01-04T22:30:00.000Z\nEnd=2027-01-04T22:31:00.000Z\n",
        // no key-file
        "Start=yesterday\n",
    };
    for (const char *list : lists)
    {
        write_list(list);
        std::vector<recorded_segment> read;
        bool listed = false;
        g_autoptr(GError) error = nullptr;
        EXPECT_FALSE(recorded_segments_read(folder, &read, &listed, &error)) << list;
        EXPECT_TRUE(g_error_matches(error, RECORDER_FILES_ERROR, RECORDER_FILES_ERROR_READ)) << list;
    }
    // The writer refuses the same, and leaves what was there.
    const std::vector<recorded_segment> kept = {segment_at(at, G_USEC_PER_SEC)};
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recorded_segments_write(folder, kept, &error)) << error->message;
    recorded_segment backwards = segment_at(at, G_USEC_PER_SEC);
    backwards.end_us = at - 1;
    recorded_segment misnamed = segment_at(at, G_USEC_PER_SEC);
    misnamed.file = "../x.mkv";
    for (const auto &bad : {std::vector<recorded_segment>{backwards}, std::vector<recorded_segment>{misnamed},
                            std::vector<recorded_segment>{segment_at(at + 5, 1), segment_at(at, 1)}})
    {
        g_autoptr(GError) refused = nullptr;
        EXPECT_FALSE(recorded_segments_write(folder, bad, &refused));
    }
    std::vector<recorded_segment> read;
    bool listed = false;
    ASSERT_TRUE(recorded_segments_read(folder, &read, &listed, &error));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].file, kept[0].file);
}

TEST_F(RecorderFiles, TheJobsStateIsReadBackAsWritten)
{
    std::vector<recorder_job_state> read;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recorder_state_read(&read, &error)) << error->message;
    EXPECT_TRUE(read.empty());
    const std::vector<recorder_job_state> written = {
        {"RecordingJob_1", "Active", "", "Receiver_1", "Connected", "Recording_1", at},
        {"RecordingJob_2", "Error", "camera refused the login", "Receiver_2", "NotConnected", "Recording_2", at + 1000},
    };
    ASSERT_TRUE(recorder_state_write(written, &error)) << error->message;
    ASSERT_TRUE(recorder_state_read(&read, &error)) << error->message;
    ASSERT_EQ(read.size(), 2u);
    for (std::size_t i = 0; i < read.size(); ++i)
    {
        EXPECT_EQ(read[i].job, written[i].job);
        EXPECT_EQ(read[i].state, written[i].state);
        EXPECT_EQ(read[i].error, written[i].error);
        EXPECT_EQ(read[i].receiver, written[i].receiver);
        EXPECT_EQ(read[i].receiver_state, written[i].receiver_state);
        EXPECT_EQ(read[i].recording, written[i].recording);
        EXPECT_EQ(read[i].changed_us, written[i].changed_us);
    }
}

TEST_F(RecorderFiles, TheLockTellsWhetherARecorderRunsAndAdmitsOnlyOne)
{
    EXPECT_FALSE(recorder_running());
    g_autoptr(GError) error = nullptr;
    const int held = recorder_lock_take(&error);
    ASSERT_GE(held, 0) << error->message;
    EXPECT_TRUE(recorder_running());
    // Another process is refused while this one holds it.
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0)
    {
        GError *refused = nullptr;
        const int fd = recorder_lock_take(&refused);
        _exit(fd < 0 && g_error_matches(refused, RECORDER_FILES_ERROR, RECORDER_FILES_ERROR_RUNNING) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(held);
    EXPECT_FALSE(recorder_running());
    const int again = recorder_lock_take(&error);
    EXPECT_GE(again, 0);
    close(again);
}

} // namespace
