// The fakes the plug-in's tests rely on answer as the device libraries would.
#include <gtest/gtest.h>

#include <glib-object.h>

#include "param_file.h"
#include "recording_host.h"
#include "soap_faults.h"
#include "std2parser.h"

namespace {

using test_host::host;

class recording_host_test : public ::testing::Test
{
  protected:
    // Tests count reads, writes, parsers and faults exactly, so each must start from an empty
    // recorder.
    void SetUp() override
    {
        test_host::reset();
    }
};

TEST_F(recording_host_test, string_to_gint_takes_only_whole_decimal_gints)
{
    // The value is compared only when the text converts; the 0 in the failing cases is a filler.
    struct conversion
    {
        const char *text;
        gint value;
        bool converts;
    };
    // Both ends of the gint range convert and the next number beyond each fails: 2147483647 is
    // taken, 2147483648 is not. A leading sign is allowed, but not a sign alone, a blank anywhere
    // or a hexadecimal prefix.
    const conversion cases[] = {
        {"554", 554, true},          {"+8554", 8554, true},        {"-1", -1, true},
        {"0", 0, true},              {"2147483647", G_MAXINT, true}, {"-2147483648", G_MININT, true},
        {"2147483648", 0, false},    {"-2147483649", 0, false},    {"", 0, false},
        {"-", 0, false},             {"55 4", 0, false},           {"554 ", 0, false},
        {" 554", 0, false},          {"0x10", 0, false},           {nullptr, 0, false},
    };
    for (const conversion &c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(NULL)");
        // For "554" the flag starts at 1 and must come back as 0; for "55 4" it starts at 0 and
        // must come back as something else. A function that forgets to write it fails either way.
        gint failed = c.converts ? 1 : 0; // the opposite of the answer: it must be written
        const gint value = string_to_gint(c.text, &failed);
        EXPECT_EQ(failed == 0, c.converts);
        if (c.converts)
        {
            EXPECT_EQ(value, c.value);
        }
    }
    // Failed conversions are recorded too, so the fifteen cases leave fifteen entries.
    EXPECT_EQ(host().gint_conversions.size(), std::size(cases));
}

TEST_F(recording_host_test, parameter_reads_fail_by_what_is_missing)
{
    // The only key there is. Each failing case below gets one level wrong, so the error code must
    // name that level.
    host().files["/etc/a.conf"]["Group"]["Key"] = "value";
    struct read_case
    {
        const char *path, *group, *key;
        int code; // 0: the read succeeds
    };
    const read_case cases[] = {
        {"/etc/a.conf", "Group", "Key", 0},
        {"/etc/b.conf", "Group", "Key", PARAM_FILE_ERROR_FILE_NOT_FOUND},
        {"/etc/a.conf", "Other", "Key", PARAM_FILE_ERROR_GROUP_NOT_FOUND},
        {"/etc/a.conf", "Group", "Other", PARAM_FILE_ERROR_KEY_NOT_FOUND},
    };
    for (const read_case &c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " " + c.group + " " + c.key);
        g_autoptr(GError) error = nullptr;
        gchar *value = nullptr;
        // Each key is followed by its type and the address for its value, and NULL ends the
        // variable arguments; without it the call would read past them.
        const gboolean read =
            param_file_get_key_value_pairs_from_group(&error, c.path, c.group, c.key, G_TYPE_STRING, &value, NULL);
        // Takes over the string so that it is freed at the end of each round. After a failed read
        // it is null, and freeing null does nothing.
        g_autofree gchar *owned = value;
        EXPECT_EQ(read, c.code == 0);
        if (c.code == 0)
        {
            EXPECT_STREQ(value, "value");
            EXPECT_EQ(error, nullptr);
        }
        else
        {
            EXPECT_EQ(value, nullptr);
            // Asserted, because the next line reads the error's message.
            ASSERT_NE(error, nullptr);
            EXPECT_TRUE(g_error_matches(error, PARAM_FILE_ERROR, c.code)) << error->message;
        }
    }
    // Reads that failed count as well, one record for each case.
    ASSERT_EQ(host().reads.size(), std::size(cases));
    // A recorded read carries the key with an empty text in place of a value, in the same pair
    // type that writes use.
    EXPECT_EQ(host().reads.front().keys, (std::vector<std::pair<std::string, std::string>>{{"Key", ""}}));
}

TEST_F(recording_host_test, parameter_writes_are_recorded_and_read_back)
{
    // One error variable serves all three calls. That works because the first two must succeed and
    // leave it null, as GLib requires before it can be set again.
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(param_file_set_group_name_and_key_value_pairs(&error, "/etc/r.conf", "G", "K", G_TYPE_STRING, "PT30S",
                                                              NULL));
    g_autofree gchar *value = nullptr;
    ASSERT_TRUE(
        param_file_get_key_value_pairs_from_group(&error, "/etc/r.conf", "G", "K", G_TYPE_STRING, &value, NULL));
    EXPECT_STREQ(value, "PT30S");
    ASSERT_EQ(host().writes.size(), 1u);
    EXPECT_EQ(host().writes.front().keys, (std::vector<std::pair<std::string, std::string>>{{"K", "PT30S"}}));

    // Makes writes to this path fail with the given code and message, from here on; the earlier
    // write has already gone through.
    host().write_failures["/etc/r.conf"] = {true, 7, "disk full"};
    EXPECT_FALSE(param_file_set_group_name_and_key_value_pairs(&error, "/etc/r.conf", "G", "K", G_TYPE_STRING, "PT1S",
                                                               NULL));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, test_host::test_host_error_quark(), 7));
    // A failed write must not reach the stored file: the value is still "PT30S", not "PT1S".
    EXPECT_EQ(host().files["/etc/r.conf"]["G"]["K"], "PT30S");
}

TEST_F(recording_host_test, parser_serves_writable_entries_until_freed)
{
    // The first entry has no group, which the parser must hand out as a null pointer, not as an
    // empty text.
    host().parser_files["/etc/rtsp/rtsp.conf"] = {{std::nullopt, "top", "1"}, {"Network.RTSP", "Port", "554"}};
    std2parser *parser = std2parser_new();
    // A failed load leaves nothing to fetch, yet the same parser can still load another file
    // afterwards.
    EXPECT_FALSE(std2parser_load_cfg(parser, "/etc/missing.conf"));
    EXPECT_EQ(std2parser_get_next_cfg(parser), nullptr);
    ASSERT_TRUE(std2parser_load_cfg(parser, "/etc/rtsp/rtsp.conf"));

    std2parser_cfg *first = std2parser_get_next_cfg(parser);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->group, nullptr);
    std2parser_cfg *second = std2parser_get_next_cfg(parser);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->group, "Network.RTSP");
    second->value[0] = '8'; // the entries are the caller's to cut and trim
    EXPECT_STREQ(second->value, "854");
    // The end of the entries is a null answer.
    EXPECT_EQ(std2parser_get_next_cfg(parser), nullptr);
    std2parser_free(parser);
    // Freeing null must be accepted and not counted: the number of freed parsers below stays at 1.
    std2parser_free(nullptr);

    EXPECT_EQ(host().parsers_created, 1);
    EXPECT_EQ(host().parsers_freed, 1);
    // Four fetches were made, but the two that answered null are not counted.
    EXPECT_EQ(host().parser_entries_fetched, 2);
    // The load that failed is listed too, in the order of the calls.
    EXPECT_EQ(host().parser_loads, (std::vector<std::string>{"/etc/missing.conf", "/etc/rtsp/rtsp.conf"}));
}

TEST_F(recording_host_test, faults_and_log_lines_are_kept_in_order)
{
    // Must come before the log line is written, or the recorder would not receive it.
    test_host::capture_log();
    test_host::soap_context context;
    EXPECT_EQ(soap_fault_generic(&context.soap, 15, "lookup"), SOAP_FAULT);
    g_log(nullptr, G_LOG_LEVEL_WARNING, "%sno port", "");
    EXPECT_EQ(soap_fault_replay_service(&context.soap, 1, nullptr), SOAP_FAULT);

    // A null detail is recorded as no value, distinct from a text such as "lookup".
    const std::vector<test_host::recorded_fault> faults = {{"generic", 15, "lookup"}, {"replay", 1, std::nullopt}};
    EXPECT_EQ(host().faults, faults);
    ASSERT_EQ(host().log.size(), 1u);
    // GLib may add flag bits to a level, so the mask keeps only the level itself.
    EXPECT_EQ(host().log.front().level & G_LOG_LEVEL_MASK, G_LOG_LEVEL_WARNING);
    // Faults and log lines also go into one common list, which shows their order relative to each
    // other; the log line that came between the two faults stays between them.
    EXPECT_EQ(host().events, (std::vector<std::string>{"fault generic 15", "log no port", "fault replay 1"}));
    // No allocation in the request's context: tests count them.
    EXPECT_EQ(context.allocations(), 0u);
}

} // namespace
