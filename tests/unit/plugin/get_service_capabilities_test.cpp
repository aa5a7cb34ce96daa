// GetServiceCapabilities: the access check first, then a new record.
#include <gtest/gtest.h>

#include "capabilities_expectations.h"
#include "host/replay_handlers.h"
#include "recording_host.h"

namespace {

class get_service_capabilities_test : public ::testing::Test
{
  protected:
    // The recording host is shared by all tests, so faults and access checks left by an earlier
    // test would otherwise be counted here.
    void SetUp() override
    {
        test_host::reset();
    }

    test_host::soap_context context;
    struct _trp__GetServiceCapabilities request = {};
    struct _trp__GetServiceCapabilitiesResponse response = {};
};

TEST_F(get_service_capabilities_test, refused_access_faults_and_allocates_nothing)
{
    // Set in the test body, after SetUp has reset the host, and before the handler asks for
    // access.
    test_host::host().allow_access = false;
    // A marker in the response shows whether the handler touched it.
    struct trp__Capabilities marker = {};
    response.Capabilities = &marker;
    // Counted just before the call, so that only what the handler itself allocates can make a
    // difference. The marker lives on the stack and doesn't count.
    const size_t before = context.allocations();

    EXPECT_EQ(__trp__GetServiceCapabilities(&context.soap, &request, &response), SOAP_FAULT);

    // The whole list is compared, so a second fault fails the test as well as a wrong code or an
    // unexpected detail text.
    const std::vector<test_host::recorded_fault> expected = {{"generic", 13, std::nullopt}};
    EXPECT_EQ(test_host::host().faults, expected);
    // Access is asked for exactly once, under the prefixed operation name.
    EXPECT_EQ(test_host::host().access_checks, std::vector<std::string>{"trp:GetServiceCapabilities"});
    EXPECT_EQ(context.allocations(), before);
    EXPECT_EQ(response.Capabilities, &marker);
}

TEST_F(get_service_capabilities_test, granted_access_answers_the_capabilities)
{
    // The handler fills the response only through its pointer; the record is checked first as a
    // structure and then as the XML built from the whole response.
    EXPECT_EQ(__trp__GetServiceCapabilities(&context.soap, &request, &response), SOAP_OK);

    EXPECT_TRUE(test_host::host().faults.empty());
    EXPECT_EQ(test_host::host().access_checks, std::vector<std::string>{"trp:GetServiceCapabilities"});
    expect_replay_capabilities(response.Capabilities);

    // The response as the host sends it.
    const std::string xml = test_host::serialize_element(
        &response,
        reinterpret_cast<wsd_soap_serialize_function>(soap_serialize__trp__GetServiceCapabilitiesResponse),
        reinterpret_cast<wsd_soap_put_function>(soap_put__trp__GetServiceCapabilitiesResponse),
        "trp:GetServiceCapabilitiesResponse");
    xml_element root;
    std::string error;
    ASSERT_TRUE(parse_xml(xml, root, error)) << error << "\n" << xml;
    EXPECT_EQ(root.name, "trp:GetServiceCapabilitiesResponse");
    // Exactly one child is allowed, and the assertion also keeps front() from being called on an
    // empty list.
    ASSERT_EQ(root.children.size(), 1u);
    expect_replay_capabilities_xml(root.children.front());
}

TEST_F(get_service_capabilities_test, every_request_gets_a_new_record)
{
    ASSERT_EQ(__trp__GetServiceCapabilities(&context.soap, &request, &response), SOAP_OK);
    // Kept now, because the next call replaces the pointer in the response.
    const struct trp__Capabilities *first = response.Capabilities;
    ASSERT_EQ(__trp__GetServiceCapabilities(&context.soap, &request, &response), SOAP_OK);
    EXPECT_NE(response.Capabilities, first);
    // Checked after the second call, which shows that the later request neither changed nor reused
    // the earlier record.
    expect_replay_capabilities(first);
    expect_replay_capabilities(response.Capabilities);
}

} // namespace
