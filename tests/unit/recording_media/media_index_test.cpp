/*
 * Runs the media index on real clips, on files without media and on a probe that can hang or die,
 * and checks what it learns, shares, keeps on disk and gives up. A test puts files under the
 * fixture's root, starts the index, hands it paths with their file identities and waits in learnt
 * until each path has facts. The index is state of the whole process behind free functions, so a
 * test that starts it again stops it first. The log of the fault probe tells how many files were
 * examined, which shows whether facts came from a probe or from the kept index.
 */
#include "media_index.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "clips.h"
#include "recordings_root.h"

namespace {

using namespace std::chrono_literals;

class MediaIndex : public RecordingsRoot
{
  protected:
    void TearDown() override
    {
        // The index goes first, since its kept file, its log and the clips lie under the root the
        // base class looks after. Some tests have stopped it already, so this may be a second
        // stop.
        media_index_stop();
        RecordingsRoot::TearDown();
    }

    std::string kept(void) const { return host("/var/lib/index"); }
    std::string log(void) const { return host("/probe.log"); }

    // The index with the probe that hangs or dies on the files named so,
    // and logs each file it is asked for.
    void start_with_fault_probe(std::chrono::milliseconds per_file = 15000ms, unsigned helpers = 1)
    {
        const std::string wrapper = host("/fault_probe");
        // The index is given one program to start, so a shell script carries the log path and the
        // real probe's path, and "$@" hands on the index's own arguments. With exec, python takes
        // the shell's place, so a signal to the started process reaches the script itself.
        std::ofstream(wrapper) << "#!/bin/sh\nFAULT_PROBE_LOG='" << log() << "' exec python3 '" FAULT_PROBE "' '"
                               << MEDIA_PROBE_PATH << "' \"$@\"\n";
        // A new file has no execute permission. The temporary stream above has closed it by now,
        // which matters because Linux does not run a file still open for writing.
        std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
        media_index_start({kept(), wrapper, helpers, per_file});
    }

    std::string copy(const clip &wanted, const std::string &name) const
    {
        const std::string path = host("/media/" + name);
        std::filesystem::create_directories(host("/media"));
        // Overwriting lets a test put another clip in the place of one already learnt, under the
        // same path.
        std::filesystem::copy_file(ClipsFolder::of(wanted), path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }

    // The identity is that of the file at the time of the call, so the file has to be in its place
    // before this is asked.
    static wanted_media wanted(const std::string &path)
    {
        struct stat status;
        EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
        return {path, file_identity_from(status)};
    }

    // The facts of every path, once all are learnt (a failure past a
    // generous bound).
    static std::vector<std::shared_ptr<const media_facts>> learnt(const std::vector<std::string> &paths)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;)
        {
            // The generation is read before the facts. A file learnt between the two then makes
            // seen out of date and the wait ends at once; the other way round, that change could
            // be slept through until the deadline.
            const std::uint64_t seen = media_index_generation();
            std::vector<std::shared_ptr<const media_facts>> facts = media_index_facts(paths);
            // Null means not learnt yet. A file without media gets facts with no track, so it ends
            // the wait too.
            if (std::all_of(facts.begin(), facts.end(), [](const auto &each) { return each != nullptr; }))
                return facts;
            // A wait that returns false before the deadline only leads to another look. Past it
            // the test fails but goes on, and the facts returned may hold nulls.
            if (!media_index_wait(seen, deadline) && std::chrono::steady_clock::now() >= deadline)
            {
                ADD_FAILURE() << "not learnt in time";
                return facts;
            }
        }
    }

    std::vector<std::string> examined(void) const
    {
        // Before the probe has written its log the stream does not open, and the answer is an
        // empty list.
        std::vector<std::string> lines;
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(MediaIndex, LearnsWhatEachClipAndEachNonMediaFileHolds)
{
    media_index_start({kept(), "", 2, 15000ms});
    std::vector<std::string> paths;
    for (const clip &each : {long_clip, short_clip, full_chroma_clip})
        paths.push_back(copy(each, each.name));
    put("/media/text.mp4", std::string(4096, 'x'));
    put("/media/empty.mp4", "");
    paths.push_back(host("/media/text.mp4"));
    paths.push_back(host("/media/empty.mp4"));
    std::vector<wanted_media> files;
    for (const std::string &path : paths)
        files.push_back(wanted(path));
    media_index_want(files);
    const auto facts = learnt(paths);
    const clip clips[] = {long_clip, short_clip, full_chroma_clip};
    for (size_t i = 0; i < 3; i++)
    {
        SCOPED_TRACE(clips[i].name);
        // The length is frames over frame rate: 75 / 25 = 3 s, 20 / 10 = 2 s and 25 / 25 = 1 s,
        // with 0.1 s allowed for the container's own count.
        EXPECT_NEAR(static_cast<double>(facts[i]->duration_us) / G_USEC_PER_SEC,
                    static_cast<double>(clips[i].frames) / clips[i].frame_rate, 0.1);
        ASSERT_EQ(facts[i]->tracks.size(), 1u);
        const media_track &video = facts[i]->tracks[0];
        EXPECT_EQ(video.type, media_track_type::video);
        EXPECT_EQ(video.codec, "H264");
        EXPECT_EQ(video.width, clips[i].width);
        EXPECT_EQ(video.height, clips[i].height);
        EXPECT_DOUBLE_EQ(video.frame_rate, clips[i].frame_rate);
    }
    for (size_t i = 3; i < paths.size(); i++)
    {
        SCOPED_TRACE(paths[i]);
        EXPECT_TRUE(facts[i]->tracks.empty());
        EXPECT_EQ(facts[i]->duration_us, 0);
    }
}

TEST_F(MediaIndex, KeptAcrossARestartLearntAgainOnChangeForgottenWhenRemoved)
{
    const std::string clip_path = copy(long_clip, "clip.mp4");
    const std::string other = copy(short_clip, "other.mp4");
    start_with_fault_probe();
    media_index_want({wanted(clip_path), wanted(other)});
    learnt({clip_path, other});
    media_index_stop();
    ASSERT_EQ(examined().size(), 2u);

    start_with_fault_probe();
    media_index_want({wanted(clip_path), wanted(other)});
    // Asked at once, without waiting, so facts here come from the kept index. The log staying at
    // two lines confirms that no probe ran for them.
    const auto kept_facts = media_index_facts({clip_path, other});
    ASSERT_NE(kept_facts[0], nullptr) << "not read back after the restart";
    EXPECT_EQ(kept_facts[0]->tracks.at(0).width, long_clip.width);
    EXPECT_TRUE(media_index_check(clip_path));
    EXPECT_EQ(examined().size(), 2u) << "examined again after the restart";

    // The shorter clip in the longer one's place.
    copy(short_clip, "clip.mp4");
    // The path is the same but its file is another, so the old facts no longer count. No
    // media_index_want follows: the checks have to get the file examined again.
    EXPECT_FALSE(media_index_check(clip_path));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!media_index_check(clip_path) && std::chrono::steady_clock::now() < deadline)
        media_index_wait(media_index_generation(), deadline);
    EXPECT_EQ(media_index_facts({clip_path})[0]->tracks.at(0).width, short_clip.width);
    // Two from the first run and one for the replaced clip, however often the loop above checked
    // it.
    EXPECT_EQ(examined().size(), 3u);

    std::filesystem::remove(other);
    // The answer is of no interest here; the call lets the index notice that the file is gone. Its
    // facts are then empty, not null.
    media_index_check(other);
    EXPECT_TRUE(media_index_facts({other})[0]->tracks.empty());
    media_index_stop();
    const std::string index_text = [this] {
        std::ifstream in(kept());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    EXPECT_EQ(index_text.find(other), std::string::npos) << "a removed file was kept";
    EXPECT_NE(index_text.find(clip_path), std::string::npos);
}

TEST_F(MediaIndex, FilesThatHoldTheSameShareTheirFactsAlsoWhenReadBack)
{
    const std::vector<std::string> paths = {copy(long_clip, "a.mp4"), copy(long_clip, "b.mp4"),
                                            copy(short_clip, "c.mp4")};
    std::vector<wanted_media> files;
    for (const std::string &path : paths)
        files.push_back(wanted(path));
    // The first run learns the files, the second starts from what the first kept. Comparing
    // pointers shows one object for the two copies of a clip, where equal contents alone would
    // not.
    for (int run = 0; run < 2; run++)
    {
        SCOPED_TRACE(run == 0 ? "learnt" : "read back");
        media_index_start({kept(), "", 2, 15000ms});
        media_index_want(files);
        const auto facts = learnt(paths);
        EXPECT_EQ(facts[0], facts[1]);
        EXPECT_NE(facts[0], facts[2]);
        EXPECT_EQ(facts[2]->tracks.at(0).width, short_clip.width);
        media_index_stop();
    }
}

TEST_F(MediaIndex, AProbeThatHangsOrDiesCostsOnlyItsFile)
{
    // Each fault first, so the file after it is learnt by a probe started again.
    const std::string hang = copy(long_clip, "hang.mp4");
    const std::string crash = copy(long_clip, "crash.mp4");
    const std::string after_hang = copy(short_clip, "next.mp4");
    const std::string after_crash = copy(short_clip, "last.mp4");
    // With a single helper a hang without a bound would hold up the other files. One hang costs 5
    // s here, which leaves the rest of the 30 s below for the restarts and the other files.
    start_with_fault_probe(5000ms, 1);
    const auto began = std::chrono::steady_clock::now();
    media_index_want({wanted(hang), wanted(after_hang), wanted(crash), wanted(after_crash)});
    const auto facts = learnt({hang, after_hang, crash, after_crash});
    EXPECT_TRUE(facts[0]->tracks.empty()) << "a hung file is unreadable";
    EXPECT_TRUE(facts[2]->tracks.empty()) << "a crashing file is unreadable";
    EXPECT_EQ(facts[1]->tracks.size(), 1u);
    EXPECT_EQ(facts[3]->tracks.size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s) << "a hang held the helper past its bound";
}

TEST_F(MediaIndex, StopEndsAProbeUnderWayAtOnce)
{
    const std::string hang = copy(long_clip, "hang.mp4");
    // The bound is 600 s, so a stop that waited for it would miss the 5 s allowed below by far.
    start_with_fault_probe(600000ms);
    media_index_want({wanted(hang)});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The log shows when the probe has the file. Stopping sooner could find no probe at work and
    // prove nothing.
    while (examined().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(examined().empty());
    const auto began = std::chrono::steady_clock::now();
    media_index_stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    // A file that hangs up to its bound gets empty facts; one cut short by a stop must stay null,
    // as nothing was found out about it.
    EXPECT_EQ(media_index_facts({hang})[0], nullptr) << "an interrupted file is not taken as learnt";
}

} // namespace
