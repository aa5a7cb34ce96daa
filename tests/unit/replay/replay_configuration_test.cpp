// The session-timeout store: GetReplayConfiguration, SetReplayConfiguration and
// the reader get_replay_configuration, against the recording host.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fault_kinds.h"
#include "replay/replay_configuration.h"
#include "replay_fixture.h"
#include "replay_handlers.h"

using test_host::host;

namespace replay_test {

using key_values = std::vector<std::pair<std::string, std::string>>;

// Calls the handler with a request built on the stack. The request borrows text, so text must
// outlive the call; the cast is there only because the generated field is not const. The response
// is dropped, as callers judge by the return code and by what the host recorded.
int set_session_timeout(struct soap *soap, const char *text)
{
    tt__ReplayConfiguration configuration;
    configuration.SessionTimeout = const_cast<char *>(text);
    _trp__SetReplayConfiguration request;
    request.Configuration = &configuration;
    _trp__SetReplayConfigurationResponse response;
    return __trp__SetReplayConfiguration(soap, &request, &response);
}

// Has the signature that access_case::call wants, so the access table can run it. The response is
// dropped, which suits tests that only need the return code.
int get_configuration(struct soap *soap)
{
    _trp__GetReplayConfiguration request;
    _trp__GetReplayConfigurationResponse response;
    return __trp__GetReplayConfiguration(soap, &request, &response);
}

// The counterpart for Set in the access table. The timeout is a valid one, so a refusal there
// cannot come from the argument.
int set_configuration(struct soap *soap)
{
    return set_session_timeout(soap, "PT30S");
}

// The one write a successful SetReplayConfiguration makes.
void expect_single_write_of(const std::string &text)
{
    // The count is asserted because the checks below index the first write. A failed assertion
    // leaves only this helper, and the calling test goes on.
    ASSERT_EQ(host().writes.size(), 1u);
    EXPECT_EQ(host().writes[0].path, replay_conf);
    EXPECT_EQ(host().writes[0].group, "ReplayConfiguration");
    EXPECT_EQ(host().writes[0].keys, (key_values{{"SessionTimeout", text}}));
}

// ------------------------------------------------------------------ access

struct access_case
{
    std::string name;
    std::string action;
    // A plain function pointer, so one test body can run both handlers.
    int (*call)(struct soap *);
};

using access_refused = replay_handler_table_test<access_case>;

TEST_P(access_refused, faults_before_touching_the_file)
{
    host().allow_access = false;
    // With a good value stored, Get would have something to answer, so the fault can only come
    // from the denied access.
    store_session_timeout("PT30S");

    EXPECT_EQ(GetParam().call(soap()), SOAP_FAULT);

    // Exactly one check, under the action of the handler called; a second check or another action
    // name would fail here.
    EXPECT_EQ(host().access_checks, std::vector<std::string>{GetParam().action});
    EXPECT_EQ(host().faults, only_fault("generic", GENERIC_FAULT_ACCESS_DENIED, std::nullopt));
    // Nothing read and nothing written shows that the access check comes before the storage is
    // used.
    EXPECT_TRUE(host().reads.empty());
    EXPECT_TRUE(host().writes.empty());
    EXPECT_TRUE(host().log.empty());
}

INSTANTIATE_TEST_SUITE_P(replay_configuration, access_refused,
                         ::testing::Values(access_case{"get", "trp:GetReplayConfiguration", get_configuration},
                                           access_case{"set", "trp:SetReplayConfiguration", set_configuration}),
                         row_name());

// ------------------------------------------------------------------ SetReplayConfiguration

struct accepted_case
{
    std::string name;
    std::string text;
};

using set_accepted = replay_handler_table_test<accepted_case>;

// Stored byte for byte, and read back the same way.
TEST_P(set_accepted, stores_the_text_as_sent)
{
    const std::string &text = GetParam().text;

    EXPECT_EQ(set_session_timeout(soap(), text.c_str()), SOAP_OK);

    EXPECT_EQ(host().access_checks, std::vector<std::string>{"trp:SetReplayConfiguration"});
    EXPECT_TRUE(host().faults.empty());
    // Set writes without looking at the old value first. This has to be checked before the Get
    // below, which reads.
    EXPECT_TRUE(host().reads.empty());
    EXPECT_TRUE(host().log.empty());
    expect_single_write_of(text);

    _trp__GetReplayConfiguration request;
    _trp__GetReplayConfigurationResponse response;
    // Get runs against the same host, so it sees what Set wrote. For -PT0S it must answer -PT0S,
    // not a tidied PT0S.
    ASSERT_EQ(__trp__GetReplayConfiguration(soap(), &request, &response), SOAP_OK);
    ASSERT_NE(response.Configuration, nullptr);
    EXPECT_STREQ(response.Configuration->SessionTimeout, text.c_str());
}

// The longest duration is 4294967295 s, the largest 32-bit unsigned number. In days: 49710 days
// are 4294944000 s, 6 hours add 21600, 28 minutes 1680 and 15 seconds 15, which gives the same
// sum. Both spellings must pass, and PT90S must not turn into PT1M30S.
INSTANTIATE_TEST_SUITE_P(replay_configuration, set_accepted,
                         ::testing::Values(accepted_case{"zero", "PT0S"},
                                           accepted_case{"longest_in_days", "P49710DT6H28M15S"},
                                           accepted_case{"longest_in_seconds", "PT4294967295S"},
                                           accepted_case{"negative_zero", "-PT0S"},
                                           accepted_case{"not_normalised", "PT90S"}),
                         row_name());

struct refused_case
{
    std::string name;
    std::string text;
    // The exact detail expected in the fault, not just a part of it.
    std::string message;
};

using set_refused = replay_handler_table_test<refused_case>;

TEST_P(set_refused, faults_without_writing)
{
    EXPECT_EQ(set_session_timeout(soap(), GetParam().text.c_str()), SOAP_FAULT);

    // A bad argument gives a fault of the replay kind with a detail text, unlike denied access and
    // failed storage, which give generic ones.
    EXPECT_EQ(host().faults, only_fault("replay", REPLAY_FAULT_INVALID_ARGUMENT, GetParam().message));
    // The duration is judged before the write, so a refused value never replaces the stored one.
    EXPECT_TRUE(host().writes.empty());
    EXPECT_TRUE(host().reads.empty());
    EXPECT_TRUE(host().log.empty());
}

// These texts are part of what a client sees, and the tables compare them whole, so a change of
// wording in the handler must be made here too.
const char too_long[] = "The provided duration is too long";
const char too_short[] = "The provided duration is too short";
const char undetermined[] = "The provided duration specifies undetermined length";
const char parse_failed[] = "Parsing the provided duration failed";

// The first two rows lie one second above the limit: 4294967295 + 1 = 4294967296. Years and months
// are refused because their length in seconds depends on the calendar. 30S fails to parse because
// a duration has to start with P.
INSTANTIATE_TEST_SUITE_P(replay_configuration, set_refused,
                         ::testing::Values(refused_case{"one_second_too_many_days", "P49710DT6H28M16S", too_long},
                                           refused_case{"one_second_too_many_seconds", "PT4294967296S", too_long},
                                           refused_case{"negative", "-PT1S", too_short},
                                           // The overflow result wins over the sign.
                                           refused_case{"negative_overflow", "-PT4294967296S", too_long},
                                           refused_case{"years", "P1Y", undetermined},
                                           refused_case{"months", "P1M", undetermined},
                                           refused_case{"empty", "", parse_failed},
                                           refused_case{"without_designator", "30S", parse_failed}),
                         row_name());

// Tells apart the two ways a timeout can be absent: no Configuration in the request at all, or a
// Configuration whose SessionTimeout is null.
struct absent_case
{
    std::string name;
    bool with_configuration;
};

using set_absent = replay_handler_table_test<absent_case>;

TEST_P(set_absent, is_refused_as_unparsable)
{
    tt__ReplayConfiguration configuration; // SessionTimeout stays NULL
    _trp__SetReplayConfiguration request;
    request.Configuration = GetParam().with_configuration ? &configuration : nullptr;
    _trp__SetReplayConfigurationResponse response;

    // The handler has to test both pointers before it reads the text. Either one being null ends
    // in the same fault as a text that does not parse.
    EXPECT_EQ(__trp__SetReplayConfiguration(soap(), &request, &response), SOAP_FAULT);

    EXPECT_EQ(host().access_checks, std::vector<std::string>{"trp:SetReplayConfiguration"});
    EXPECT_EQ(host().faults, only_fault("replay", REPLAY_FAULT_INVALID_ARGUMENT, parse_failed));
    EXPECT_TRUE(host().writes.empty());
    EXPECT_TRUE(host().reads.empty());
    EXPECT_TRUE(host().log.empty());
}

INSTANTIATE_TEST_SUITE_P(replay_configuration, set_absent,
                         ::testing::Values(absent_case{"configuration", false}, absent_case{"session_timeout", true}),
                         row_name());

struct storage_failure_case
{
    std::string name;
    test_host::failure failure;
    // The detail expected in the fault: the message of the library's error, or none when the
    // library fails without giving one.
    std::optional<std::string> detail;
};

using set_write_fails = replay_handler_table_test<storage_failure_case>;

TEST_P(set_write_fails, faults_with_the_library_message)
{
    // The failure is tied to the path of the configuration and must be in place before the handler
    // runs.
    host().write_failures[replay_conf] = GetParam().failure;

    EXPECT_EQ(set_session_timeout(soap(), "PT45S"), SOAP_FAULT);

    EXPECT_EQ(host().faults, only_fault("generic", GENERIC_FAULT_STORAGE_FAILED, GetParam().detail));
    // The host records a write that fails as well, so this shows that the write was tried once and
    // not repeated.
    expect_single_write_of("PT45S");
    EXPECT_TRUE(host().log.empty());
}

// The second row fails without an error object, so the handler must not take a message for granted
// when it builds the fault.
INSTANTIATE_TEST_SUITE_P(replay_configuration, set_write_fails,
                         ::testing::Values(storage_failure_case{"with_error", {true, 7, "disk full"}, "disk full"},
                                           storage_failure_case{"without_error", {false, 0, ""}, std::nullopt}),
                         row_name());

// ------------------------------------------------------------------ GetReplayConfiguration

struct stored_case
{
    std::string name;
    std::string stored;
    // Differs from stored where the stored text is not usable and the default PT30S is answered
    // instead.
    std::string answered;
};

using get_stored = replay_handler_table_test<stored_case>;

TEST_P(get_stored, answers_the_stored_text_or_the_default)
{
    // The text is put into the host directly, not through Set, so it can be one that Set would
    // refuse.
    store_session_timeout(GetParam().stored);
    _trp__GetReplayConfiguration request;
    _trp__GetReplayConfigurationResponse response;

    EXPECT_EQ(__trp__GetReplayConfiguration(soap(), &request, &response), SOAP_OK);

    ASSERT_NE(response.Configuration, nullptr);
    EXPECT_STREQ(response.Configuration->SessionTimeout, GetParam().answered.c_str());
    EXPECT_EQ(host().access_checks, std::vector<std::string>{"trp:GetReplayConfiguration"});
    EXPECT_TRUE(host().faults.empty());
    EXPECT_TRUE(host().log.empty());
    // One read per request; the count is asserted because the lines below index the first one.
    ASSERT_EQ(host().reads.size(), 1u);
    EXPECT_EQ(host().reads[0].path, replay_conf);
    EXPECT_EQ(host().reads[0].group, "ReplayConfiguration");
    EXPECT_EQ(host().reads[0].keys, (key_values{{"SessionTimeout", ""}}));
    // The default is only answered, never written.
    EXPECT_TRUE(host().writes.empty());
    // The bad text stays in the file as it was: Get answers the default but does not repair the
    // store.
    EXPECT_EQ(host().files[replay_conf]["ReplayConfiguration"]["SessionTimeout"], GetParam().stored);
}

// -PT5S is answered although Set refuses it as too short. P1M and PT4294967296S are well-formed
// durations too, but like 30S they fall back to PT30S.
INSTANTIATE_TEST_SUITE_P(replay_configuration, get_stored,
                         ::testing::Values(stored_case{"thirty_seconds", "PT30S", "PT30S"},
                                           stored_case{"not_normalised", "PT90S", "PT90S"},
                                           // Only the form is checked, not the range Set accepts.
                                           stored_case{"negative", "-PT5S", "-PT5S"},
                                           stored_case{"months", "P1M", "PT30S"},
                                           stored_case{"without_designator", "30S", "PT30S"},
                                           stored_case{"overflow", "PT4294967296S", "PT30S"},
                                           stored_case{"empty", "", "PT30S"}),
                         row_name());

struct read_failure_case
{
    std::string name;
    // Run inside the test body, because the table itself is built before the tests run. The
    // lambdas below capture nothing, which is what lets them convert to a plain function pointer.
    void (*arrange)();
    std::optional<std::string> detail;
};

using get_read_fails = replay_handler_table_test<read_failure_case>;

TEST_P(get_read_fails, faults_without_the_default)
{
    // A valid text is stored first, so the failure can only come from what arrange() sets up next.
    store_session_timeout("PT30S");
    GetParam().arrange();
    _trp__GetReplayConfiguration request;
    _trp__GetReplayConfigurationResponse response;
    tt__ReplayConfiguration untouched;
    // The response starts with a pointer of the test's own, so it shows whether a failing handler
    // assigns anything.
    response.Configuration = &untouched;

    EXPECT_EQ(__trp__GetReplayConfiguration(soap(), &request, &response), SOAP_FAULT);

    // Neither the default nor an empty configuration may be filled in when the storage fails; the
    // default is for unusable text, not for a failed read.
    EXPECT_EQ(response.Configuration, &untouched);
    EXPECT_EQ(host().faults, only_fault("generic", GENERIC_FAULT_STORAGE_FAILED, GetParam().detail));
    EXPECT_EQ(host().reads.size(), 1u);
    EXPECT_TRUE(host().writes.empty());
    EXPECT_TRUE(host().log.empty());
}

// In the last row the read reports success but hands over no value. That counts as a storage
// failure without detail and does not lead to the default.
INSTANTIATE_TEST_SUITE_P(
    replay_configuration, get_read_fails,
    ::testing::Values(
        read_failure_case{"with_error", [] { host().read_failures[replay_conf] = {true, 4, "permission denied"}; },
                          "permission denied"},
        read_failure_case{"without_error", [] { host().read_failures[replay_conf] = {false, 0, ""}; },
                          std::nullopt},
        read_failure_case{"success_without_value", [] { host().reads_without_value.insert(replay_conf); },
                          std::nullopt}),
    row_name());

// ------------------------------------------------------------------ get_replay_configuration

using reader = replay_handler_test;

TEST_F(reader, hands_back_a_copy_owned_by_the_context)
{
    store_session_timeout("P2DT3H");
    // Counted after the store is set up, so that only allocations made by the call itself are
    // compared.
    const size_t before = allocations();
    char *text = nullptr;

    // The reader returns 1 for success and 0 for failure. This is the reverse of the handlers,
    // where SOAP_OK is 0, so the two kinds of result must not be mixed up.
    EXPECT_EQ(get_replay_configuration(soap(), &text), 1);

    EXPECT_STREQ(text, "P2DT3H");
    // The one new allocation is the copy of the text. It belongs to the soap context, so the
    // caller must not free it and must not use it once the context has released its memory.
    EXPECT_EQ(allocations(), before + 1);
    EXPECT_TRUE(host().faults.empty());
}

TEST_F(reader, leaves_the_text_alone_on_failure)
{
    host().read_failures[replay_conf] = {true, 4, "permission denied"};
    char untouched[] = "untouched";
    char *text = untouched;

    EXPECT_EQ(get_replay_configuration(soap(), &text), 0);

    // Compares addresses, not characters: the caller's pointer itself must be unchanged.
    EXPECT_EQ(text, untouched);
    // The reader sets the fault itself, so a caller that gets 0 only has to pass the failure on.
    EXPECT_EQ(host().faults, only_fault("generic", GENERIC_FAULT_STORAGE_FAILED, "permission denied"));
}

} // namespace replay_test
