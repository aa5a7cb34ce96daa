// recorderd's command line and the byte counts --max-disk-usage takes.
#include <gtest/gtest.h>

#include <vector>

#include "recorder_options.h"

namespace {

TEST(RecorderOptions, ByteCountsWithTheirUnits)
{
    struct bytes_case
    {
        const char *text;
        bool valid;
        guint64 bytes;
    };
    const bytes_case cases[] = {
        {"1", true, 1},
        {"400K", true, 400 * 1024},
        {"500M", true, 500ull << 20},
        {"20G", true, 20ull << 30},
        {"2T", true, 2ull << 40},
        {"0", false, 0},
        {"", false, 0},
        {"-5M", false, 0},
        {" 5M", false, 0},
        {"5MB", false, 0},
        {"5m", false, 0},
        {"lots", false, 0},
        {"99999999999999999999", false, 0},
        {"17179869184G", false, 0}, // past 64 bits
    };
    for (const bytes_case &c : cases)
    {
        guint64 bytes = 0;
        EXPECT_EQ(recorder_parse_bytes(c.text, &bytes), c.valid) << c.text;
        if (c.valid)
        {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

gboolean parse(std::vector<const char *> arguments, recorder_options *options)
{
    arguments.insert(arguments.begin(), "recorderd");
    std::vector<char *> argv;
    for (const char *argument : arguments)
        argv.push_back(const_cast<char *>(argument));
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    char **pointer = argv.data();
    g_autoptr(GError) error = nullptr;
    return recorder_options_parse(&argc, &pointer, options, &error);
}

TEST(RecorderOptions, TheCommandLine)
{
    recorder_options options;
    ASSERT_TRUE(parse({"--root", "/tmp/root", "--segment-seconds", "10", "--max-disk-usage", "1G"}, &options));
    EXPECT_EQ(options.root, "/tmp/root");
    EXPECT_EQ(options.segment_seconds, 10u);
    EXPECT_EQ(options.max_disk_usage, std::optional<guint64>(1ull << 30));

    recorder_options defaults;
    ASSERT_TRUE(parse({}, &defaults));
    EXPECT_EQ(defaults.root, "/");
    EXPECT_EQ(defaults.segment_seconds, 60u);
    EXPECT_FALSE(defaults.max_disk_usage);

    for (const std::vector<const char *> &refused :
         std::vector<std::vector<const char *>>{{"--segment-seconds", "0"},
                                                {"--segment-seconds", "3601"},
                                                {"--max-disk-usage", "0"},
                                                {"--max-disk-usage", "many"},
                                                {"stray"}})
    {
        recorder_options ignored;
        EXPECT_FALSE(parse(refused, &ignored)) << refused[0];
    }
}

} // namespace
