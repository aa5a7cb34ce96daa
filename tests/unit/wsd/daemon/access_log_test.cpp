// Access-log lines: every field present, nothing in a value that could split
// or forge a line.
#include <gtest/gtest.h>

#include "access_log.h"

namespace {

// The fields come in a fixed order and none is ever left out: an empty string or a null namespace
// is written as "-". A reader can therefore split a line at its blanks and find the same eight
// fields each time.
TEST(access_log_format, one_field_per_fact)
{
    struct
    {
        // Filled by position, so reordering the record's members would change what these rows
        // mean. The last number is a duration in microseconds, printed as milliseconds with three
        // decimals: 1234 becomes 1.234ms and 80 becomes 0.080ms.
        access_record record;
        const char *expected;
    } cases[] = {
        {{"127.0.0.1", "admin", "digest", "http://www.onvif.org/ver10/replay/wsdl", "GetReplayUri", 200, "", 1234},
         "client=127.0.0.1 user=admin auth=digest service=replay operation=GetReplayUri status=200 fault=- "
         "time=1.234ms"},
        {{"::1", "", "none", "http://www.onvif.org/ver10/device/wsdl", "GetScopes", 401, "ter:NotAuthorized", 80},
         "client=::1 user=- auth=none service=device operation=GetScopes status=401 fault=ter:NotAuthorized "
         "time=0.080ms"},
        // An empty body names no operation and no service.
        {{"127.0.0.2", "", "none", nullptr, "", 400, "ter:WellFormed", 0},
         "client=127.0.0.2 user=- auth=none service=- operation=- status=400 fault=ter:WellFormed time=0.000ms"},
        {{"10.0.0.1", "op", "digest+token", "http://www.onvif.org/ver10/replay/wsdl", "GetReplayUri", 400,
          "ter:InvalidArgVal/ter:NoRecording", 2500000},
         "client=10.0.0.1 user=op auth=digest+token service=replay operation=GetReplayUri status=400 "
         "fault=ter:InvalidArgVal/ter:NoRecording time=2500.000ms"},
        // A user named with a blank, a newline or an escape cannot add fields or lines.
        {{"127.0.0.1", "eve status=200\n\x1b[2J", "token", nullptr, "Op\tx", 400, "", 1},
         "client=127.0.0.1 user=eve\\x20status=200\\n\\x1b[2J auth=token service=- operation=Op\\tx status=400 "
         "fault=- time=0.001ms"},
    };
    // The whole line is compared, so a changed order or separator fails as well as a wrong value.
    for (const auto &c : cases)
        EXPECT_EQ(access_log_format(c.record), c.expected);
}

// Only a namespace ending in "/wsdl" with a segment before it is shortened. Others come back
// whole, including "/wsdl" itself, and null gives an empty name.
TEST(access_log_service_name, is_the_segment_before_wsdl)
{
    struct
    {
        const char *service_namespace;
        const char *expected;
    } cases[] = {
        {"http://www.onvif.org/ver10/replay/wsdl", "replay"},
        {"http://www.onvif.org/ver10/device/wsdl", "device"},
        {"http://www.onvif.org/ver20/search/wsdl", "search"},
        {"urn:example:other", "urn:example:other"},
        {"/wsdl", "/wsdl"},
        {nullptr, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(access_log_service_name(c.service_namespace), c.expected) << c.expected;
}

} // namespace
