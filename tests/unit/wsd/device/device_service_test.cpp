// The device service's own logic: where its listings send clients, how other
// services' capabilities are embedded, and the clock's reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "device_root.h"
#include "service_xaddr.h"
#include "services_listing.h"
#include "soapH.h"
#include "soap_context_ptr.h"
#include "system_date_time.h"
#include "time_zone.h"

namespace {

// A registration with two paths and otherwise fixed values. The listing test checks the namespace
// and version 3.4 set here, so they have to change together. Without a serializer the service has
// no capabilities to embed.
service_registration registration(const char *first, const char *second,
                                  wsd_capabilities_serializer serializer = nullptr)
{
    return {"urn:test:service", {first, second}, serializer, 3, 4, nullptr, nullptr};
}

TEST(service_xaddr, takes_the_onvif_path_else_the_first)
{
    // A path counts only if its whole first segment is "onvif". "onvifx/services" merely starts
    // with the same letters and "tolmu/onvif/x" has the segment in second place, so the last row
    // falls back to the first path. When both paths qualify, as in the second row, the first one
    // wins.
    struct
    {
        const char *first, *second, *expected;
    } cases[] = {
        {"tolmu/services", "onvif/services", "http://10.0.0.1/onvif/services"},
        {"onvif/replay", "onvif/services", "http://10.0.0.1/onvif/replay"},
        {"tolmu/services", "other/services", "http://10.0.0.1/tolmu/services"},
        {"onvifx/services", "tolmu/onvif/x", "http://10.0.0.1/onvifx/services"},
    };
    for (const auto &each : cases)
        EXPECT_EQ(service_xaddr("http://10.0.0.1", registration(each.first, each.second)), each.expected)
            << each.first << " " << each.second;
}

// The text that serialize_fixture hands out next. It is a global because the serializer takes no
// arguments, so each test has to set it before it fills a listing. Null plays a serializer that
// fails.
const char *serialized_capabilities = nullptr;

// Gives a new heap copy on each call, so the literals that the tests point to are never handed out
// themselves.
gchar *serialize_fixture(void)
{
    return serialized_capabilities ? g_strdup(serialized_capabilities) : nullptr;
}

// The response as gSOAP writes it.
std::string written(struct soap *soap, const _tds__GetServicesResponse *response)
{
    std::ostringstream text;
    soap->os = &text;
    soap_begin_send(soap);
    soap_put__tds__GetServicesResponse(soap, response, "tds:GetServicesResponse", "");
    soap_end_send(soap);
    soap->os = nullptr;
    return text.str();
}

TEST(services_listing, embeds_a_well_formed_element_as_it_is)
{
    const char element[] = "<x:Capabilities xmlns:x=\"urn:x\" A=\"1\"><x:Inner/></x:Capabilities>";
    serialized_capabilities = element;
    const service_registration service = registration("onvif/s", "tolmu/s", serialize_fixture);
    soap_context_ptr soap(soap_new());
    _tds__GetServicesResponse response = {};
    services_listing_fill(soap.get(), "http://h:8080", {&service}, true, &response);
    ASSERT_EQ(response.__sizeService, 1);
    const tds__Service &entry = response.Service[0];
    EXPECT_STREQ(entry.Namespace, "urn:test:service");
    EXPECT_STREQ(entry.XAddr, "http://h:8080/onvif/s");
    EXPECT_EQ(entry.Version->Major, 3);
    EXPECT_EQ(entry.Version->Minor, 4);
    ASSERT_NE(entry.Capabilities, nullptr);
    // The pointer checked above only shows that something was embedded. Writing the response out
    // shows that the element arrives unchanged, with its namespace declaration and attribute,
    // directly inside tds:Capabilities.
    const std::string xml = written(soap.get(), &response);
    EXPECT_NE(xml.find(std::string("<tds:Capabilities>") + element + "</tds:Capabilities>"), std::string::npos)
        << xml;
}

// Capabilities that cannot be used must not cost the service its place: the listing still has one
// entry, only with a null Capabilities pointer.
TEST(services_listing, lists_without_capabilities_what_cannot_be_embedded)
{
    const char *cases[] = {
        nullptr,                    // the serialiser failed
        "",                         // nothing
        "<a><b></a>",               // not well-formed
        "<a/><b/>",                 // two elements
        "text",                     // no element
        "<a xmlns:x=\"urn:x\"/>&z", // text after the element
    };
    const service_registration service = registration("onvif/s", "tolmu/s", serialize_fixture);
    for (const char *text : cases)
    {
        // Set before the fill, which is when the serializer is called.
        serialized_capabilities = text;
        soap_context_ptr soap(soap_new());
        _tds__GetServicesResponse response = {};
        services_listing_fill(soap.get(), "http://h", {&service}, true, &response);
        ASSERT_EQ(response.__sizeService, 1);
        EXPECT_EQ(response.Service[0].Capabilities, nullptr) << (text ? text : "(null)");
    }
}

// The first service has a serializer that would give a well-formed element, so its null pointer
// can only come from the false argument. The second has none and is listed all the same, after the
// first.
TEST(services_listing, leaves_capabilities_out_unless_asked)
{
    serialized_capabilities = "<a/>";
    const service_registration with = registration("onvif/s", "tolmu/s", serialize_fixture);
    const service_registration without = registration("onvif/t", "tolmu/t");
    soap_context_ptr soap(soap_new());
    _tds__GetServicesResponse response = {};
    services_listing_fill(soap.get(), "http://h", {&with, &without}, false, &response);
    ASSERT_EQ(response.__sizeService, 2);
    EXPECT_EQ(response.Service[0].Capabilities, nullptr);
    EXPECT_STREQ(response.Service[1].XAddr, "http://h/onvif/t");
}

// The rule counts only if it stands between two line feeds at the very end of the data. That is
// why a last line without its line feed gives nothing, and neither does a lone line with none
// before it.
TEST(zone_file_rule, is_the_last_line_of_the_file)
{
    struct
    {
        std::string data, expected;
    } cases[] = {
        {std::string("TZif2\0\0\x01\n", 9) + "CET-1CEST,M3.5.0,M10.5.0/3\n", "CET-1CEST,M3.5.0,M10.5.0/3"},
        {"TZif2 data\n\n", ""},                  // a zone without a rule
        {"TZif2 data\nEST5EDT", ""},             // cut short
        {"EST5EDT\n", ""},                       // no line before it
        {"", ""},
    };
    for (const auto &each : cases)
        EXPECT_EQ(zone_file_rule(each.data), each.expected) << each.data;
}

// A device root of its own, without TZ in the environment.
class device_time_zone_test : public ::testing::Test
{
  protected:
    // Points the device root at a new temporary folder, so that /etc/localtime is looked up there
    // and not on the machine running the test. TZ is saved and then unset, because it would
    // otherwise take precedence over the file.
    void SetUp() override
    {
        g_autofree gchar *made = g_dir_make_tmp("time-zone-test-XXXXXX", nullptr);
        ASSERT_NE(made, nullptr);
        root = made;
        std::filesystem::create_directories(root + "/etc");
        device_root_set(root.c_str());
        if (const char *tz = g_getenv("TZ"))
            saved_tz = tz;
        g_unsetenv("TZ");
    }

    // Puts the process-wide state back for later tests. The device root is reset before its folder
    // is removed, so it does not name a folder that is gone.
    void TearDown() override
    {
        if (saved_tz.empty())
            g_unsetenv("TZ");
        else
            g_setenv("TZ", saved_tz.c_str(), TRUE);
        device_root_set(nullptr);
        std::filesystem::remove_all(root);
    }

    // Replaces the zone file. Binary mode keeps the bytes as given, and the temporary stream
    // closes at the end of the statement, so the file is complete before anything reads it.
    void put_localtime(const std::string &contents) const
    {
        std::ofstream(root + "/etc/localtime", std::ios::binary) << contents;
    }

    std::string root;
    std::string saved_tz;
};

TEST_F(device_time_zone_test, follows_tz_then_the_zone_file_then_utc)
{
    // The length is given because the header contains NUL bytes, at which a plain literal would
    // end after "TZif2". The nine bytes are these five characters, two NULs, one byte of value 1
    // and the line feed.
    const std::string header = std::string("TZif2\0\0\x01\n", 9);
    // The rows share one process and run in order, so each also shows that the result of the row
    // before is not kept. The oversized file ends in a well-formed rule line after 1 MiB of
    // filler, so UTC0 there comes from its size and not from its last line.
    struct
    {
        const char *tz;          // NULL: unset
        std::string localtime;   // "": none; "/": a folder
        const char *expected;
    } cases[] = {
        {nullptr, "", "UTC0"},
        {nullptr, header + "CET-1CEST,M3.5.0,M10.5.0/3\n", "CET-1CEST,M3.5.0,M10.5.0/3"},
        // A rewritten file is read again.
        {nullptr, header + "EST5EDT,M3.2.0,M11.1.0\n", "EST5EDT,M3.2.0,M11.1.0"},
        {nullptr, header + "\n", "UTC0"},
        {nullptr, header + std::string(1 << 20, 'x') + "\nEST5EDT\n", "UTC0"}, // too large
        {nullptr, "/", "UTC0"},
        {"<-03>3", header + "EST5EDT\n", "<-03>3"},
        {"Europe/Berlin", header + "EST5EDT\n", "EST5EDT"}, // a zone name is no rule
    };
    for (const auto &each : cases)
    {
        if (each.tz)
            g_setenv("TZ", each.tz, TRUE);
        else
            g_unsetenv("TZ");
        // Clears what the row before left. remove_all takes a file as well as a folder and does
        // not mind if there is nothing.
        std::filesystem::remove_all(root + "/etc/localtime");
        if (each.localtime == "/")
            std::filesystem::create_directory(root + "/etc/localtime");
        else if (!each.localtime.empty())
            put_localtime(each.localtime);
        // A failure prints the size of the zone file, not its contents, which hold NUL bytes and
        // in one row more than a megabyte.
        EXPECT_EQ(device_time_zone()->rule, each.expected) << (each.tz ? each.tz : "") << " " << each.localtime.size();
    }
}

TEST(system_date_time, reads_the_clock_in_the_zone_of_the_rule)
{
    // Each row reads 12:30:15 UTC on the first of its month. CET-1CEST is one hour ahead of UTC in
    // January, giving 13, and two in July, giving 14. The sign in a POSIX rule counts westwards,
    // so "<-03>3" is three hours behind and gives 9.
    struct
    {
        int month;
        const char *rule;
        int local_hour;
        bool daylight;
    } cases[] = {
        {7, "CET-1CEST,M3.5.0,M10.5.0/3", 14, true},
        {1, "CET-1CEST,M3.5.0,M10.5.0/3", 13, false},
        {7, "UTC0", 12, false},
        {1, "<-03>3", 9, false},
    };
    for (const auto &each : cases)
    {
        soap_context_ptr soap(soap_new());
        g_autoptr(GDateTime) now = g_date_time_new_utc(2024, each.month, 1, 12, 30, 15);
        const std::shared_ptr<const device_zone> zone = device_zone_of_rule(each.rule);
        // A rule that cannot be used would give no zone, and the pointer is dereferenced just
        // below.
        ASSERT_NE(zone, nullptr) << each.rule;
        const tt__SystemDateTime *reading = system_date_time_new(soap.get(), now, *zone, clock_settings{});
        // Default clock settings are reported as a clock set by hand.
        EXPECT_EQ(reading->DateTimeType, tt__SetDateTimeType__Manual);
        EXPECT_EQ(reading->DaylightSavings, each.daylight) << each.rule;
        EXPECT_STREQ(reading->TimeZone->TZ, each.rule);
        const tt__DateTime *utc = reading->UTCDateTime;
        // Comparing tuples checks all six fields at once. The extra parentheses keep the commas
        // between the template arguments from being taken as separators of macro arguments.
        EXPECT_EQ((std::tuple<int, int, int, int, int, int>(utc->Date->Year, utc->Date->Month, utc->Date->Day,
                                                             utc->Time->Hour, utc->Time->Minute, utc->Time->Second)),
                  (std::tuple<int, int, int, int, int, int>(2024, each.month, 1, 12, 30, 15)));
        EXPECT_EQ(reading->LocalDateTime->Time->Hour, each.local_hour) << each.rule;
        EXPECT_EQ(reading->LocalDateTime->Time->Minute, 30);
        // None of the offsets carries 12:30 over midnight, so the local day stays the first.
        EXPECT_EQ(reading->LocalDateTime->Date->Day, 1);
    }
}

} // namespace
