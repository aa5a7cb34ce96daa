#include "duration/duration.h"

#include <atomic>
#include <cerrno>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Never a valid result, so a write on a refused text cannot go unnoticed.
constexpr gint64 sentinel = 0x5a5a5a5a5a5a5a5a;

struct duration_case
{
    const char *text;
    int result;
    gint64 seconds;  // meaningful only with DURATION_OK
};

void PrintTo(const duration_case &c, std::ostream *os)
{
    *os << '"' << c.text << "\" -> " << c.result << ", " << c.seconds;
}

constexpr int ok = DURATION_OK;
constexpr int parse_error = DURATION_PARSE_ERROR;
constexpr int undetermined = DURATION_UNDETERMINED;
constexpr int overflow = DURATION_OVERFLOW;

const duration_case cases[] = {
    // Accepted forms.
    {"P1D", ok, 86400},
    {"-P1D", ok, -86400},
    {"PT1H2M3.5S", ok, 3723},
    {"P1DT1H1M1S", ok, 90061},
    {"PT30S", ok, 30},
    {"PT1M", ok, 60},
    {"PT1H1M", ok, 3660},
    {"PT1H1S", ok, 3601},
    {"P2DT3M", ok, 172980},
    {"P1DT", ok, 86400},
    {"P0D", ok, 0},
    {"PT0S", ok, 0},
    {"-PT0S", ok, 0},
    {"P0DT0H0M0S", ok, 0},
    // Seconds: only the digits before the first point count.
    {"PT.S", ok, 0},
    {"PT.5S", ok, 0},
    {"PT1.9S", ok, 1},
    {"PT1..2.S", ok, 1},
    {"PT0001S", ok, 1},
    {"P00000000000000000000001D", ok, 86400},

    // Too short, or not starting with "P" / "-P".
    {"", parse_error, 0},
    {"P", parse_error, 0},
    {"-P", parse_error, 0},
    {"PT", parse_error, 0},
    {"P1", parse_error, 0},
    {"1D", parse_error, 0},
    {"p1d", parse_error, 0},
    {"--P1D", parse_error, 0},
    {"+P1D", parse_error, 0},
    {"-p1D", parse_error, 0},
    // No day, hour, minute or second component.
    {"-PT", parse_error, 0},
    {"PTT", parse_error, 0},
    // Hours, minutes or seconds without "T"; days after "T".
    {"P1S", parse_error, 0},
    {"P1H", parse_error, 0},
    {"P1D1M", parse_error, 0},
    {"PT1D", parse_error, 0},
    // Repetition and order.
    {"P1D1D", parse_error, 0},
    {"PT1H1H", parse_error, 0},
    {"PT1M1H", parse_error, 0},
    {"PT1S1M", parse_error, 0},
    {"P1DTT1H", parse_error, 0},
    // Unknown designators, case, signs inside, stray text.
    {"P1W", parse_error, 0},
    {"P1.5D", parse_error, 0},
    {"P1d", parse_error, 0},
    {"PT1s", parse_error, 0},
    {"P-1D", parse_error, 0},
    {"PT+1S", parse_error, 0},
    {"PT-1S", parse_error, 0},
    {"P1Dx", parse_error, 0},
    {"PxT1S", parse_error, 0},
    {"PD", parse_error, 0},
    {"PTS", parse_error, 0},
    // Blanks anywhere.
    {" P1D", parse_error, 0},
    {"P1D ", parse_error, 0},
    {"P 1D", parse_error, 0},
    {"PT 1S", parse_error, 0},
    {"P1D\n", parse_error, 0},
    {"P1D\tT1S", parse_error, 0},
    // Non-ASCII: a non-ASCII digit is no digit, and invalid UTF-8 is no text.
    {"P\xd9\xa3" "D", parse_error, 0},
    {"PT\xd9\xa3\xd9\xa0S", parse_error, 0},
    {"P\xd9\xa3Y", parse_error, 0},
    {"P\xff" "1D", parse_error, 0},
    {"P1D\xc3", parse_error, 0},
    {"P1Y\xcd\xb2", parse_error, 0},
    // Non-ASCII text after the items is text the items did not take: an item
    // before it that does not fit is reported first.
    {"P49711D\xcd\xb2", overflow, 0},
    {"P1Y2M3999999999999999DT4H\xcd\xb2", overflow, 0},
    {"P999999999999999D\x8f", overflow, 0},

    // Years and months.
    {"P1Y", undetermined, 0},
    {"P1M", undetermined, 0},
    {"P0Y", undetermined, 0},
    {"P99999999999999999999Y", undetermined, 0},
    {"P1YT", undetermined, 0},
    {"P1M1D", undetermined, 0},
    {"-P1Y", undetermined, 0},
    {"P1Y2M3DT4H5M6S", undetermined, 0},
    // ... give way to any other error.
    {"P1Y1H", parse_error, 0},
    {"P1M1M", parse_error, 0},
    {"P1Y1D ", parse_error, 0},
    {"P1YT1D", parse_error, 0},
    {"P1Y99999D", overflow, 0},
    {"P1MT4294967296S", overflow, 0},

    // Bounds, unit by unit: the largest value that fits, and one more.
    {"P49710D", ok, 4294944000},
    {"P49711D", overflow, 0},
    {"PT1193046H", ok, 4294965600},
    {"PT1193047H", overflow, 0},
    {"PT71582788M", ok, 4294967280},
    {"PT71582789M", overflow, 0},
    {"PT4294967295S", ok, 4294967295},
    {"-PT4294967295S", ok, -4294967295},
    {"PT4294967295.9S", ok, 4294967295},
    {"PT4294967296S", overflow, 0},
    {"-PT4294967296S", overflow, 0},
    // ... and on the running total of a mix.
    {"P49710DT6H28M15S", ok, 4294967295},
    {"-P49710DT6H28M15S", ok, -4294967295},
    {"P49710DT6H28M16S", overflow, 0},
    {"P49710DT6H29M", overflow, 0},
    {"P49710DT7H", overflow, 0},
    {"PT1193046H28M15S", ok, 4294967295},
    {"PT71582788M15S", ok, 4294967295},
    {"PT71582788M16S", overflow, 0},
    {"P1DT4294880895S", ok, 4294967295},
    {"P1DT4294880896S", overflow, 0},
    {"P99999D1H", overflow, 0},
    // Numbers beyond 64 bits.
    {"PT9223372036854775807S", overflow, 0},
    {"PT9223372036854775808S", overflow, 0},
    {"P99999999999999999999D", overflow, 0},
    {"PT99999999999999999999H", overflow, 0},
};

class duration_table : public testing::TestWithParam<duration_case>
{
};

TEST_P(duration_table, gives_result_and_writes_seconds_only_when_ok)
{
    const duration_case &c = GetParam();
    gint64 seconds = sentinel;

    EXPECT_EQ(wsd_parse_xsd_durationl(c.text, &seconds), c.result);
    EXPECT_EQ(seconds, c.result == DURATION_OK ? c.seconds : sentinel);
}

std::string case_name(const testing::TestParamInfo<duration_case> &info)
{
    std::string name = std::to_string(info.index) + "_";
    for (const char *c = info.param.text; *c != '\0'; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        name += g_ascii_isalnum(byte) ? static_cast<char>(byte) : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(texts, duration_table, testing::ValuesIn(cases), case_name);

TEST(duration, null_text_is_a_parse_error)
{
    gint64 seconds = sentinel;
    EXPECT_EQ(wsd_parse_xsd_durationl(nullptr, &seconds), DURATION_PARSE_ERROR);
    EXPECT_EQ(seconds, sentinel);
}

// A zero component must not be taken for a failed conversion because of an
// errno left over from earlier work.
TEST(duration, stale_errno_does_not_fail_a_zero_component)
{
    gint64 seconds = sentinel;
    errno = EINVAL;
    EXPECT_EQ(wsd_parse_xsd_durationl("PT0S", &seconds), DURATION_OK);
    EXPECT_EQ(seconds, 0);
}

TEST(duration, parses_on_many_threads_at_once)
{
    constexpr int thread_count = 8;
    constexpr int rounds = 50;
    std::atomic<int> wrong{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&wrong] {
            for (int round = 0; round < rounds; ++round) {
                for (const duration_case &c : cases) {
                    gint64 seconds = sentinel;
                    const int result = wsd_parse_xsd_durationl(c.text, &seconds);
                    if (result != c.result || seconds != (c.result == DURATION_OK ? c.seconds : sentinel)) {
                        ++wrong;
                    }
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
