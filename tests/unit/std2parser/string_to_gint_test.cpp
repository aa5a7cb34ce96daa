/*
 * Checks string_to_gint, which converts a text only when it is one optional sign followed by ASCII
 * digits and the number fits a gint. Anything else gives 0. The second argument receives zero on
 * success and nonzero on failure, which tells a converted "0" from a refused text. The table makes
 * one call per text, and the tests after it cover repeated calls and null arguments.
 */
#include "std2parser.h"

#include <ostream>

#include <gtest/gtest.h>

namespace {

struct conversion_case
{
    const char *text;
    bool converted;
    gint value;  // meaningful only when converted
};

void PrintTo(const conversion_case &c, std::ostream *os)
{
    *os << '"' << c.text << "\" -> " << (c.converted ? "converted " : "refused ") << c.value;
}

// The limits stand in pairs: 2147483647 converts and 2147483648 is refused, likewise -2147483648
// and -2147483649. Leading zeros do not count against the range, however many there are.
const conversion_case cases[] = {
    {"0", true, 0},
    {"554", true, 554},
    {"-1", true, -1},
    {"+7", true, 7},
    {"-0", true, 0},
    {"007", true, 7},
    {"2147483647", true, G_MAXINT},
    {"-2147483648", true, G_MININT},
    {"+2147483647", true, G_MAXINT},
    {"00000000000000000000002147483647", true, G_MAXINT},

    {"", false, 0},
    {" 1", false, 0},
    {"1 ", false, 0},
    {"1\n", false, 0},
    {"\t1", false, 0},
    {"1 2", false, 0},
    {"2147483648", false, 0},
    {"-2147483649", false, 0},
    {"+2147483648", false, 0},
    {"4294967296", false, 0},  // wraps to 0 in 32 bits
    {"4294967850", false, 0},  // wraps to 554 in 32 bits
    {"99999999999999999999999999999999999999999999", false, 0},
    {"-99999999999999999999999999999999999999999999", false, 0},
    {"12a", false, 0},
    {"a12", false, 0},
    {"0x10", false, 0},
    {"1e3", false, 0},
    {"1.0", false, 0},
    {"--1", false, 0},
    {"+-1", false, 0},
    {"-+1", false, 0},
    {"+", false, 0},
    {"-", false, 0},
    {"\xd9\xa5", false, 0},  // ARABIC-INDIC DIGIT FIVE: only ASCII digits count
};

class string_to_gint_table : public testing::TestWithParam<conversion_case>
{
};

TEST_P(string_to_gint_table, converts_only_whole_decimal_texts_in_range)
{
    const conversion_case &c = GetParam();
    // Preset to the opposite answer so that a missing write shows.
    gint failed = c.converted ? 1 : 0;
    const gint value = string_to_gint(c.text, &failed);
    if (c.converted) {
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(value, c.value);
    } else {
        EXPECT_NE(failed, 0);
        // A refused text gives 0, not the digits read so far: "12a" must not come back as 12.
        EXPECT_EQ(value, 0);
    }
}

// Without a name generator the tests are numbered by position, so a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(texts, string_to_gint_table, testing::ValuesIn(cases));

TEST(string_to_gint, writes_the_failure_word_on_every_call)
{
    // A value the checks would not take for success, so the first call has to work on a word
    // already in use.
    gint failed = 42;
    EXPECT_EQ(string_to_gint("x", &failed), 0);
    EXPECT_NE(failed, 0);
    // A success after a failure resets the word; nothing of the earlier call sticks.
    EXPECT_EQ(string_to_gint("555", &failed), 555);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(string_to_gint("2147483648", &failed), 0);
    EXPECT_NE(failed, 0);
    EXPECT_EQ(string_to_gint("-1", &failed), -1);
    EXPECT_EQ(failed, 0);
}

TEST(string_to_gint, refuses_null_text)
{
    // Preset to success, so the refusal has to be written.
    gint failed = 0;
    EXPECT_EQ(string_to_gint(nullptr, &failed), 0);
    EXPECT_NE(failed, 0);
}

TEST(string_to_gint, accepts_a_null_failure_word)
{
    EXPECT_EQ(string_to_gint("12", nullptr), 12);
    // Without the word a caller cannot tell this from a converted "0".
    EXPECT_EQ(string_to_gint("junk", nullptr), 0);
}

} // namespace
