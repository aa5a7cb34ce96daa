// The recordings configuration as the platform reads it: which recordings
// there are and what each one's group says.
#include <string>
#include <vector>

#include "recordings.h"
#include "recordings_root.h"

namespace {

using Recordings = RecordingsRoot;
constexpr const char *conf = recordings_default_config_path;

TEST_F(Recordings, ListsTheGroupsInFileOrder)
{
    // Recording-2 stands before Recording-1 so that a sorted list would fail. A group without keys
    // counts as a recording, and a token may hold a space.
    put_recordings("# demo\n[Recording-2]\nSource=Camera-2\n\n[Recording-1]\n[Back door]\nFile=/x.mp4\n");
    std::vector<std::string> tokens;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recordings_list(conf, &tokens, &error)) << error->message;
    EXPECT_EQ(tokens, (std::vector<std::string>{"Recording-2", "Recording-1", "Back door"}));
}

TEST_F(Recordings, AMissingFileHoldsNoRecordingsAndABrokenOneIsAnError)
{
    // The stale entry proves that the list is replaced, not added to, even when there is no file
    // to read.
    std::vector<std::string> tokens{"stale"};
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(recordings_list(conf, &tokens, &error)) << error->message;
    EXPECT_TRUE(tokens.empty());

    recording found;
    // With no file there are no recordings, so the token is merely unknown; this is not reported
    // as a read error.
    EXPECT_FALSE(recordings_find(conf, "Recording-1", &found, &error));
    EXPECT_TRUE(g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_UNKNOWN));
    // GLib expects an error to be null before it is passed on again, so it is cleared between the
    // failing calls.
    g_clear_error(&error);

    // A folder in the place of the file exists but cannot be read as one. This must give a read
    // error and not pass for a missing file.
    std::filesystem::create_directories(host(conf));
    EXPECT_FALSE(recordings_list(conf, &tokens, &error));
    EXPECT_TRUE(g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_READ));
    g_clear_error(&error);
    EXPECT_FALSE(recordings_find(conf, "Recording-1", &found, &error));
    EXPECT_TRUE(g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_READ));
}

TEST_F(Recordings, FindReadsTheGroupsKeys)
{
    put_recordings("[Recording-1]\nSource=Camera-1\nDescription=Front door\nFile=/var/recordings/front.mp4\n"
                   "StartTime=2026-12-24T08:00:00Z\n"
                   "[Recording-2]\n"
                   "[Recording-3]\nFile=/var/recordings/back.mkv\nStartTime=2026-12-24T09:30:00.250+01:00\n");
    // Absent keys come back as std::nullopt, as for Recording-2. The start of Recording-3 is 09:30
    // at +01:00, so 08:30 UTC: 1800 s after that of Recording-1, or 1798101000 s, and the fraction
    // .250 adds 250000 microseconds.
    struct
    {
        const char *token;
        std::optional<std::string> source, description, file;
        std::optional<gint64> start_time;
    } const cases[] = {
        {"Recording-1", "Camera-1", "Front door", "/var/recordings/front.mp4", G_GINT64_CONSTANT(1798099200000000)},
        {"Recording-2", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"Recording-3", std::nullopt, std::nullopt, "/var/recordings/back.mkv", G_GINT64_CONSTANT(1798101000250000)},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.token);
        recording found;
        g_autoptr(GError) error = nullptr;
        ASSERT_TRUE(recordings_find(conf, c.token, &found, &error)) << error->message;
        EXPECT_EQ(found.token, c.token);
        EXPECT_EQ(found.source, c.source);
        EXPECT_EQ(found.description, c.description);
        EXPECT_EQ(found.file, c.file);
        EXPECT_EQ(found.start_time, c.start_time);
    }
}

TEST_F(Recordings, UnknownTokensAndBadStartTimesAreRefused)
{
    put_recordings("[Recording-1]\nStartTime=yesterday\n[Recording-2]\nStartTime=2026-12-24T08:00:00\n");
    // A null token is allowed and simply unknown. A start time that does not parse refuses the
    // whole recording with INVALID, rather than returning it without a start.
    struct
    {
        const char *token;
        RecordingsError code;
    } const cases[] = {
        {"Recording-9", RECORDINGS_ERROR_UNKNOWN},
        {nullptr, RECORDINGS_ERROR_UNKNOWN},
        {"", RECORDINGS_ERROR_UNKNOWN},
        {"Recording-1", RECORDINGS_ERROR_INVALID},
        // Without a zone the time names no instant.
        {"Recording-2", RECORDINGS_ERROR_INVALID},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.token ? c.token : "(null)");
        recording found;
        found.token = "untouched";
        g_autoptr(GError) error = nullptr;
        EXPECT_FALSE(recordings_find(conf, c.token, &found, &error));
        EXPECT_TRUE(g_error_matches(error, RECORDINGS_ERROR, c.code)) << (error ? error->message : "no error");
        // The token was set before the call, so this shows that a refused lookup does not leave a
        // half-filled recording behind.
        EXPECT_EQ(found.token, "untouched");
    }
}

TEST_F(Recordings, AChangedFileIsSeenOnTheNextCall)
{
    put_recordings("[Recording-1]\n");
    recording found;
    g_autoptr(GError) error = nullptr;
    // The first lookup reads the configuration before it changes, so an answer kept from here
    // would lack the File expected below.
    ASSERT_TRUE(recordings_find(conf, "Recording-1", &found, &error)) << error->message;
    EXPECT_FALSE(found.file);

    // Same size and second would hide nothing: the cache compares inodes too.
    std::filesystem::remove(host(conf));
    put_recordings("[Recording-1]\nFile=/r.mp4\n");
    ASSERT_TRUE(recordings_find(conf, "Recording-1", &found, &error)) << error->message;
    EXPECT_EQ(found.file, "/r.mp4");
}

// Needs no fixture, as the parser works on the text alone and touches no device path.
TEST(RecordingStartTime, ParsesDateTimesWithAZoneOnly)
{
    // Results are microseconds since 1970, and 0 is a valid one, so failure has to be
    // std::nullopt. The fraction .5 adds 500000, and 09:00 at +01:00 gives the same instant as
    // 08:00 UTC. A date alone, a month 13 and a null pointer are all refused.
    struct
    {
        const char *text;
        std::optional<gint64> expected;
    } const cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2026-12-24T08:00:00Z", G_GINT64_CONSTANT(1798099200000000)},
        {"2026-12-24T08:00:00.5Z", G_GINT64_CONSTANT(1798099200500000)},
        {"2026-12-24T09:00:00+01:00", G_GINT64_CONSTANT(1798099200000000)},
        {"2026-12-24T08:00:00", std::nullopt},
        {"2026-12-24", std::nullopt},
        {"", std::nullopt},
        {"2026-13-24T08:00:00Z", std::nullopt},
        {"now", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(recordings_parse_start_time(c.text), c.expected);
    }
}

} // namespace
