// Equal media facts shared, any difference kept apart, and let go once no
// one holds them.
#include "media_facts_pool.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// Each call builds a new object, so two calls give equal facts at different addresses, and a
// shared pointer can only come from comparing what the facts hold.
media_facts video(void)
{
    return {3000000, {{media_track_type::video, "H264", 1280, 720, 25.0, 2000000}}, std::nullopt};
}

TEST(MediaFactsPool, SharesEqualFactsAndKeepsAnyDifferenceApart)
{
    // Each change alters one thing and leaves the rest equal. A comparison that skipped that field
    // would hand back the first pointer, and the trace names the field.
    struct
    {
        const char *what;
        std::function<void(media_facts *)> change;
    } const cases[] = {
        {"duration", [](media_facts *f) { f->duration_us++; }},
        {"start", [](media_facts *f) { f->start_us = 1; }},
        {"a track more", [](media_facts *f) { f->tracks.push_back({media_track_type::audio, "AAC", 0, 0, 0, 0}); }},
        {"no track", [](media_facts *f) { f->tracks.clear(); }},
        {"type", [](media_facts *f) { f->tracks[0].type = media_track_type::other; }},
        {"codec", [](media_facts *f) { f->tracks[0].codec = "H265"; }},
        {"width", [](media_facts *f) { f->tracks[0].width = 1920; }},
        {"height", [](media_facts *f) { f->tracks[0].height = 1080; }},
        {"frame rate", [](media_facts *f) { f->tracks[0].frame_rate = 25.5; }},
        {"bitrate", [](media_facts *f) { f->tracks[0].bitrate = 1; }},
    };
    media_facts_pool pool;
    const std::shared_ptr<const media_facts> first = pool.share(video());
    EXPECT_EQ(pool.share(video()), first);
    // Facts that come in a shared_ptr of their own must also give way to the equal ones pooled
    // first.
    EXPECT_EQ(pool.share(std::make_shared<const media_facts>(video())), first);
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        media_facts other = video();
        c.change(&other);
        const std::shared_ptr<const media_facts> apart = pool.share(other);
        EXPECT_NE(apart, first);
        // The changed facts have to be pooled as well, not made anew at each question.
        EXPECT_EQ(pool.share(other), apart);
    }
}

TEST(MediaFactsPool, LetsGoOfFactsNoOneHolds)
{
    media_facts_pool pool;
    std::shared_ptr<const media_facts> held = pool.share(video());
    media_facts other = video();
    other.duration_us = 0;
    // The result is dropped at once, so only the pool knows these facts when drop_unused runs: 2
    // entries become 1, and releasing held takes that to 0.
    pool.share(other);
    ASSERT_EQ(pool.size(), 2u);
    pool.drop_unused();
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool.share(video()), held);
    held.reset();
    pool.drop_unused();
    EXPECT_EQ(pool.size(), 0u);
}

} // namespace
