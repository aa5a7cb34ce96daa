/*
 * Checks what media_facts_of reports about a file: the length and track of generated clips, a
 * result without tracks for what cannot be read, and reuse of a result while the file stays the
 * same. The source clips come from ClipsFolder, which the whole test program shares, so a test
 * that changes a file works on a copy. Copies and made-up files go into a folder of their own per
 * test, removed in TearDown.
 */
#include "media_facts.h"

#include <fstream>

#include "clips.h"

namespace {

class MediaFacts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_autofree gchar *made = g_dir_make_tmp("media-facts-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        folder = made;
    }

    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string copy_of(const clip &wanted, const std::string &name)
    {
        const std::string path = folder + "/" + name;
        // Overwriting lets a test call this twice with one name to swap the content of a path;
        // without the option the second copy would throw.
        std::filesystem::copy_file(ClipsFolder::of(wanted), path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }

    std::string folder;
};

TEST_F(MediaFacts, AClipPlaysForItsLengthWithOneVideoTrack)
{
    for (const clip &each : {long_clip, short_clip, full_chroma_clip})
    {
        SCOPED_TRACE(each.name);
        const auto facts = media_facts_of(ClipsFolder::of(each));
        // The duration is in microseconds. For long_clip 75 frames at 25 per second make 3 s, and
        // 0.1 s either way is accepted.
        EXPECT_NEAR(static_cast<double>(facts->duration_us) / G_USEC_PER_SEC,
                    static_cast<double>(each.frames) / each.frame_rate, 0.1);
        ASSERT_EQ(facts->tracks.size(), 1u);
        const media_track &video = facts->tracks[0];
        EXPECT_EQ(video.type, media_track_type::video);
        EXPECT_EQ(video.codec, "H264");
        EXPECT_EQ(video.width, each.width);
        EXPECT_EQ(video.height, each.height);
        EXPECT_DOUBLE_EQ(video.frame_rate, each.frame_rate);
    }
}

TEST_F(MediaFacts, WhatIsNoReadableMediaHasNoTracks)
{
    std::ofstream(folder + "/text.mp4") << std::string(4096, 'x');
    std::ofstream(folder + "/empty.mp4");
    std::filesystem::create_directory(folder + "/folder.mp4");
    for (const char *name : {"text.mp4", "empty.mp4", "folder.mp4", "missing.mp4"})
    {
        SCOPED_TRACE(name);
        const auto facts = media_facts_of(folder + "/" + name);
        // Failure is told by an empty result, not by a null pointer, even for a path that does not
        // exist.
        ASSERT_NE(facts, nullptr);
        EXPECT_TRUE(facts->tracks.empty());
        EXPECT_EQ(facts->duration_us, 0);
    }
}

TEST_F(MediaFacts, AFileIsExaminedAgainOnlyOnceItChanged)
{
    const std::string path = copy_of(long_clip, "clip.mp4");
    const auto first = media_facts_of(path);
    // This compares the pointers, not the facts behind them, so equality means the same result was
    // handed out again.
    EXPECT_EQ(media_facts_of(path), first) << "an unchanged file was examined again";
    copy_of(short_clip, "clip.mp4");
    const auto changed = media_facts_of(path);
    ASSERT_EQ(changed->tracks.size(), 1u);
    // The widths tell the clips apart: 320 would be the old result for long.mp4, 176 is the new
    // content.
    EXPECT_EQ(changed->tracks[0].width, short_clip.width);
}

} // namespace
