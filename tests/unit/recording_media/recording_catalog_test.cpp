/*
 * Checks how the catalog joins the recordings configuration with what media is there: the index's
 * facts for a file named by File=, or the segments list in a recording's own folder. The fixture
 * starts the index over a root with a good clip and a broken file; a test then writes a
 * configuration, asks for the whole catalog or one recording, and compares spans, tracks and
 * errors. Several tests change the configuration, a file or a list between two questions and
 * expect the next answers to follow. A second fixture adds the folder of a recording made from
 * segments.
 */
#include "recording_catalog.h"

#include <thread>

#include "clips.h"
#include "media_index.h"
#include "recorded_media.h"
#include "recordings_root.h"

namespace {

class RecordingCatalog : public RecordingsRoot
{
  protected:
    void SetUp() override
    {
        // The base class goes first, because the paths from host() and put() lie in the root it
        // prepares.
        RecordingsRoot::SetUp();
        std::filesystem::create_directories(host("/media"));
        std::filesystem::copy_file(ClipsFolder::of(long_clip), host("/media/long.mp4"));
        put("/media/broken.mp4", "no media\n");
        media_index_start({host("/var/lib/index"), "", 2, std::chrono::seconds(15)});
    }

    void TearDown() override
    {
        // Stopped while the root still stands, since the index keeps its own file there.
        media_index_stop();
        RecordingsRoot::TearDown();
    }

    std::vector<catalogued_recording> list(void)
    {
        std::shared_ptr<const recording_catalog> catalog;
        g_autoptr(GError) error = nullptr;
        EXPECT_TRUE(recording_catalog_get(recordings_default_config_path, true, &catalog, &error))
            << (error ? error->message : "");
        // If the call failed, catalog may still be null. An empty list then lets the test fail on
        // its expectations instead of crashing.
        return catalog ? catalog->recordings : std::vector<catalogued_recording>{};
    }
};

TEST_F(RecordingCatalog, EachRecordingWithWhatItsMediaHolds)
{
    // NoStart has media but no time to place it at, so it shows a video and no span. Broken names
    // a file without media, Outside a path that climbs out of the root, and Bare no file at all.
    // BadStart loses its video along with its start, although its file is good. None of them may
    // cost the others their place in the list.
    put_recordings("[Front]\nSource=Camera-1\nDescription=Door\nFile=/media/long.mp4\n"
                   "StartTime=2026-12-24T08:00:00Z\n"
                   "[NoStart]\nFile=/media/long.mp4\n"
                   "[Broken]\nFile=/media/broken.mp4\nStartTime=2026-12-24T08:00:00Z\n"
                   "[Outside]\nFile=/../../etc/passwd\nStartTime=2026-12-24T08:00:00Z\n"
                   "[BadStart]\nSource=Camera-2\nFile=/media/long.mp4\nStartTime=yesterday\n"
                   "[Bare]\n");
    const std::vector<catalogued_recording> recordings = list();
    // An assert, because the loop below runs to recordings.size() and uses the same index in
    // cases: a seventh recording would read past its end.
    ASSERT_EQ(recordings.size(), 6u);
    struct expected
    {
        const char *token;
        bool span;
        bool video;
    };
    const expected cases[] = {
        {"Front", true, true},   {"NoStart", false, true},  {"Broken", false, false},
        {"Outside", false, false}, {"BadStart", false, false}, {"Bare", false, false},
    };
    for (size_t i = 0; i < recordings.size(); i++)
    {
        SCOPED_TRACE(cases[i].token);
        EXPECT_EQ(recordings[i].token, cases[i].token);
        EXPECT_EQ(recordings[i].has_span(), cases[i].span);
        EXPECT_EQ(recordings[i].video_track() != nullptr, cases[i].video);
    }
    const catalogued_recording &front = recordings[0];
    EXPECT_EQ(front.source, "Camera-1");
    EXPECT_EQ(front.description, "Door");
    // This is Front's StartTime in Unix seconds, turned into microseconds as start_us has it. The
    // clip's 75 frames at 25 a second put the end 3 s later.
    const gint64 start = G_GINT64_CONSTANT(1798099200) * G_USEC_PER_SEC;
    EXPECT_EQ(front.start_us, start);
    EXPECT_NEAR(static_cast<double>(front.end_us() - start) / G_USEC_PER_SEC, 3.0, 0.1);
}

TEST_F(RecordingCatalog, FindsOneAndTellsWhatIsNotThere)
{
    put_recordings("[Front]\nFile=/media/long.mp4\nStartTime=2026-12-24T08:00:00Z\n");
    std::optional<catalogued_recording> found;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recording_catalog_find(recordings_default_config_path, "Front", &found, &error));
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->has_span());
    // An unknown token is no error: the call succeeds and has to empty found, which still holds
    // Front from the call before.
    ASSERT_TRUE(recording_catalog_find(recordings_default_config_path, "Back", &found, &error));
    EXPECT_FALSE(found.has_value());
}

TEST_F(RecordingCatalog, NoConfigurationHoldsNoRecordings)
{
    // Nothing has been written with put_recordings. The helper also expects the call to succeed,
    // so a missing configuration must not count as an error.
    EXPECT_TRUE(list().empty());
}

TEST_F(RecordingCatalog, AConfigurationThatDoesNotParseIsAnError)
{
    put_recordings("this is no key-file\n");
    std::shared_ptr<const recording_catalog> catalog;
    g_autoptr(GError) error = nullptr;
    EXPECT_FALSE(recording_catalog_get(recordings_default_config_path, false, &catalog, &error));
    EXPECT_NE(error, nullptr);
    std::optional<catalogued_recording> found;
    // GLib wants an unset error passed in, so the one from the first call is cleared before the
    // second.
    g_clear_error(&error);
    EXPECT_FALSE(recording_catalog_find(recordings_default_config_path, "Front", &found, &error));
}

TEST_F(RecordingCatalog, AnAnswerWaitsForFactsOnlyUpToItsBoundWhileFilesAreLearnt)
{
    // More files than the index learns within the bound, one after the other.
    media_index_stop();
    // SetUp started the index with two helpers; one makes the learning slower, so that the bound
    // is reached.
    media_index_start({host("/var/lib/index"), "", 1, std::chrono::seconds(15)});
    std::string configuration;
    for (int n = 0; n < 400; n++)
    {
        const std::string name = "/media/" + std::to_string(n) + ".mp4";
        // Each recording gets a copy of its own. One file named 400 times could be learnt with a
        // single examination.
        std::filesystem::copy_file(ClipsFolder::of(short_clip), host(name));
        configuration += "[R" + std::to_string(n) + "]\nFile=" + name + "\nStartTime=2026-12-24T08:00:00Z\n";
    }
    put_recordings(configuration);
    std::shared_ptr<const recording_catalog> catalog;
    g_autoptr(GError) error = nullptr;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(recording_catalog_get(recordings_default_config_path, true, &catalog, &error));
    const auto waited = std::chrono::steady_clock::now() - began;
    // Recordings whose facts are still missing are listed all the same, and unlearnt tells that
    // there are some.
    EXPECT_EQ(catalog->recordings.size(), 400u);
    // Generous for a loaded machine; learning them all takes far longer.
    EXPECT_LT(waited, recording_catalog_facts_wait + std::chrono::seconds(3));
    EXPECT_GT(catalog->unlearnt, 0u) << "all were learnt within the bound: the case shows nothing";
}

TEST_F(RecordingCatalog, KeepsItsSummaryAndFollowsAChangedConfiguration)
{
    put_recordings("[Front]\nFile=/media/long.mp4\nStartTime=2026-12-24T08:00:00Z\n"
                   "[Later]\nFile=/media/long.mp4\nStartTime=2026-12-24T09:00:00Z\n"
                   "[Broken]\nFile=/media/broken.mp4\nStartTime=2026-12-24T07:00:00Z\n");
    std::shared_ptr<const recording_catalog> catalog;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recording_catalog_get(recordings_default_config_path, true, &catalog, &error));
    const gint64 start = G_GINT64_CONSTANT(1798099200) * G_USEC_PER_SEC;
    EXPECT_EQ(catalog->recordings.size(), 3u);
    // Broken has the earliest StartTime, an hour before Front. Were it counted, the data would
    // seem to begin 3600 s too early.
    EXPECT_EQ(catalog->data_from, start) << "a recording without media has no span";
    ASSERT_TRUE(catalog->data_until.has_value());
    // Later starts 3600 s after Front and its clip lasts 3 s, which makes 3603 s from Front's
    // start.
    EXPECT_NEAR(static_cast<double>(*catalog->data_until - start) / G_USEC_PER_SEC, 3603.0, 0.1);
    ASSERT_NE(catalog->find("Later"), nullptr);
    EXPECT_EQ(catalog->find("Later")->token, "Later");
    EXPECT_EQ(catalog->find("Nope"), nullptr);

    std::shared_ptr<const recording_catalog> again;
    ASSERT_TRUE(recording_catalog_get(recordings_default_config_path, true, &again, &error));
    // Only the two calls after this pause are compared. A file written a moment ago could be
    // written again without its time changing, so the test does not ask for a catalog made that
    // early to be reused.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // past the configuration's clock tick
    ASSERT_TRUE(recording_catalog_get(recordings_default_config_path, true, &again, &error));
    std::shared_ptr<const recording_catalog> unchanged;
    ASSERT_TRUE(recording_catalog_get(recordings_default_config_path, true, &unchanged, &error));
    EXPECT_EQ(unchanged, again) << "an unchanged configuration made a new catalog";

    put_recordings("[Front]\nFile=/media/long.mp4\nStartTime=2026-12-24T08:00:00Z\n");
    // Later is gone from the configuration, so the end of the data has to move back from 3603 s to
    // 3 s. An end kept from the old summary would show here.
    ASSERT_TRUE(recording_catalog_get(recordings_default_config_path, true, &catalog, &error));
    EXPECT_EQ(catalog->recordings.size(), 1u);
    ASSERT_TRUE(catalog->data_until.has_value());
    EXPECT_NEAR(static_cast<double>(*catalog->data_until - start) / G_USEC_PER_SEC, 3.0, 0.1);
}

TEST_F(RecordingCatalog, AFileNamedBeforeItIsThereIsFoundOnceItIs)
{
    put_recordings("[Front]\nFile=/media/long.mp4\nStartTime=2026-12-24T08:00:00Z\n"
                   "[Late]\nFile=/media/late.mp4\nStartTime=2026-12-24T09:00:00Z\n");
    std::shared_ptr<const recording_catalog> catalog;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recording_catalog_get(recordings_default_config_path, true, &catalog, &error));
    // A recording is listed even while its file is missing. The assert is needed because find
    // gives null for an unknown token and the next line uses the result.
    ASSERT_NE(catalog->find("Late"), nullptr);
    EXPECT_FALSE(catalog->find("Late")->has_span());

    // The configuration stays as it was.
    std::filesystem::copy_file(ClipsFolder::of(short_clip), host("/media/late.mp4"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A catalog already handed out is const, so the loop looks at the new one that each call
    // stores in catalog. The pause gives the index time to learn the file.
    while (!catalog->find("Late")->has_span() && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(recording_catalog_get(recordings_default_config_path, true, &catalog, &error));
    }
    ASSERT_TRUE(catalog->find("Late")->has_span()) << "the file that appeared was not found";
    // The width of 176 belongs to the short clip, so these are the facts of the file that appeared
    // and not those of long.mp4, which is 320 wide.
    EXPECT_EQ(catalog->find("Late")->video_track()->width, short_clip.width);
    EXPECT_TRUE(catalog->find("Front")->has_span());
}

// 2027-01-04T20:00:00Z
constexpr gint64 recorded_begin_us = G_GINT64_CONSTANT(1799092800) * G_USEC_PER_SEC;

// The seconds count from recorded_begin_us: segment_at(65, 90, ...) starts 65 s after it and lasts
// 25 s. Apart from its times and the open mark, only the width differs between segments, so a test
// can tell by it which one a track was taken from.
recorded_segment segment_at(double start_seconds, double end_seconds, int width, bool open)
{
    recorded_segment segment;
    segment.start_us = recorded_begin_us + static_cast<gint64>(start_seconds * G_USEC_PER_SEC);
    segment.end_us = recorded_begin_us + static_cast<gint64>(end_seconds * G_USEC_PER_SEC);
    // The file name is made from the start time, so start_us has to be set by now.
    segment.file = recorded_segment_file_name(segment.start_us);
    segment.open = open;
    segment.codec = "H264";
    segment.width = width;
    segment.height = 720;
    segment.frame_rate = 25;
    segment.bitrate = 2000000;
    return segment;
}

class RecordedRecording : public RecordingCatalog
{
  protected:
    void SetUp() override
    {
        RecordingCatalog::SetUp();
        // No recorder runs in these tests, so the folder that write_list puts its list into is
        // made by hand.
        std::filesystem::create_directories(host(folder));
    }

    void write_list(const std::vector<recorded_segment> &segments)
    {
        g_autoptr(GError) error = nullptr;
        // The folder is given as the device names it, without host(), which the tests need only
        // when they touch the files themselves.
        ASSERT_TRUE(recorded_segments_write(folder.c_str(), segments, &error)) << error->message;
    }

    std::optional<catalogued_recording> find(const char *token)
    {
        std::optional<catalogued_recording> found;
        g_autoptr(GError) error = nullptr;
        EXPECT_TRUE(recording_catalog_find(recordings_default_config_path, token, &found, &error));
        return found;
    }

    // The path is derived from the token, so these segments belong to the section named Recorded
    // and to no other.
    const std::string folder = recorded_media_folder("Recorded");
};

TEST_F(RecordedRecording, TakesItsSpanAndTrackFromItsSegmentsList)
{
    // Listed later, an older segment in another recording's folder: no
    // recording names a folder but its own.
    put_recordings("[Recorded]\nSource=Camera-R\n[Empty]\n[../Recorded]\n[Stored]\nFile=/media/long.mp4\n"
                   "StartTime=2026-12-24T08:00:00Z\n");
    // The span runs from the first start to the last end, 0 to 90 s, with the gap from 60 to 65 s
    // inside it. The last segment is still open and counts as well. Its width of 1920 against 1280
    // shows which one the track follows.
    write_list({segment_at(0, 60, 1280, false), segment_at(65, 90, 1920, true)});
    const std::vector<catalogued_recording> recordings = list();
    ASSERT_EQ(recordings.size(), 4u);
    const catalogued_recording &recorded = recordings[0];
    ASSERT_TRUE(recorded.has_span());
    EXPECT_EQ(recorded.start_us, recorded_begin_us);
    EXPECT_EQ(recorded.end_us(), recorded_begin_us + 90 * G_USEC_PER_SEC);
    const media_track *video = recorded.video_track();
    ASSERT_NE(video, nullptr);
    // The outer parentheses keep the macro from taking the commas within the braces as its own.
    EXPECT_EQ((std::tuple{video->codec, video->width, video->height, video->frame_rate, video->bitrate}),
              (std::tuple{std::string("H264"), 1920, 720, 25.0, 2000000}))
        << "the last segment's facts";
    // Empty has no list in its folder. The third token is shaped like a path, and it must not lead
    // to a list anywhere else.
    for (const size_t without : {1u, 2u})
    {
        SCOPED_TRACE(recordings[without].token);
        EXPECT_FALSE(recordings[without].has_span());
    }
    EXPECT_TRUE(recordings[3].has_span()) << "a File= is played as before";
}

TEST_F(RecordedRecording, FollowsItsListAsItGrowsAndGoes)
{
    put_recordings("[Recorded]\nSource=Camera-R\n");
    ASSERT_TRUE(find("Recorded").has_value());
    EXPECT_FALSE(find("Recorded")->has_span()) << "nothing recorded yet";

    // Each rewrite is seen by the next question, within the same second.
    for (const double end_seconds : {1.0, 2.5, 30.0})
    {
        SCOPED_TRACE(end_seconds);
        // The start stays and only the end moves, so an answer remembered by whole seconds of file
        // time would still give the old end.
        write_list({segment_at(0, end_seconds, 1920, true)});
        const std::optional<catalogued_recording> found = find("Recorded");
        ASSERT_TRUE(found && found->has_span());
        // Both sides turn the seconds into microseconds in the same way, so they can be compared
        // exactly. For 2.5 that is 2500000, which the list has to keep in full.
        EXPECT_EQ(found->end_us(), recorded_begin_us + static_cast<gint64>(end_seconds * G_USEC_PER_SEC));
    }

    // The oldest segment removed: the span starts later.
    write_list({segment_at(40, 50, 1920, false)});
    // The start comes from what the list holds now, 40 s, not from the 0 s it gave before.
    EXPECT_EQ(find("Recorded")->start_us, recorded_begin_us + 40 * G_USEC_PER_SEC);

    // The helper expects the lookup to succeed even here: a bad list costs the recording its span,
    // not its place in the catalog.
    put(folder + "/" + recorded_segments_list_name, "[not a segment]\nStart=yesterday\n");
    EXPECT_FALSE(find("Recorded")->has_span()) << "a list that does not read holds nothing";
    std::filesystem::remove(host(folder + "/" + recorded_segments_list_name));
    EXPECT_FALSE(find("Recorded")->has_span());
}

} // namespace
