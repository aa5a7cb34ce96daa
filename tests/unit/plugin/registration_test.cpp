// The service's registration at load and the capability serialiser it hands the host.
#include <gtest/gtest.h>

#include "capabilities_expectations.h"
#include "recording_host.h"

namespace {

using test_host::host;

constexpr const char *replay_namespace = "http://www.onvif.org/ver10/replay/wsdl";

class registration_test : public ::testing::Test
{
  protected:
    // The host's callback and its count of init calls must survive the reset: they come from
    // loading the plug-in, which no test repeats.
    void SetUp() override
    {
        test_host::reset();
    }

    // Registers the service as the host would, once plug-ins are loaded.
    const test_host::recording_host::registration &register_service()
    {
        EXPECT_NE(host().register_callback, nullptr);
        host().register_callback();
        EXPECT_EQ(host().registrations.size(), 1u);
        // This refers to an entry in the host's own list, so a reset or a further registration may
        // leave it dangling. Tests that go on to use the serialiser take a copy.
        return host().registrations.back();
    }
};

TEST_F(registration_test, loading_hands_the_host_one_callback_and_registers_nothing)
{
    // No test registers the callback itself, so the single call counted here was made when the
    // plug-in was loaded.
    EXPECT_EQ(host().register_init_calls, 1);
    EXPECT_NE(host().register_callback, nullptr);
    EXPECT_TRUE(host().registrations.empty());
    EXPECT_TRUE(host().serialize_calls.empty());
}

TEST_F(registration_test, the_callback_registers_the_replay_service)
{
    const auto &registration = register_service();
    EXPECT_EQ(registration.service_namespace, replay_namespace);
    EXPECT_EQ(registration.endpoint_path, "tolmu/services");
    EXPECT_EQ(registration.second_endpoint_path, "onvif/services");
    EXPECT_NE(registration.serializer, nullptr);
    EXPECT_EQ(registration.version_major, 2);
    EXPECT_EQ(registration.version_minor, 21);
    EXPECT_EQ(registration.service_config_file, "trp_service.conf");
    // Registering neither serialises nor asks for access.
    EXPECT_TRUE(host().serialize_calls.empty());
    EXPECT_TRUE(host().access_checks.empty());
}

TEST_F(registration_test, the_callback_returns_what_the_host_answered)
{
    // Values other than 0 and 1 show that the answer is passed on as it is, not turned into a yes
    // or no.
    for (int answer : {1, 0, -1, 7})
    {
        SCOPED_TRACE(answer);
        // Clears the registration of the round before, so that the count is 1 each time; the
        // answer is set afterwards for the coming call.
        test_host::reset();
        host().register_result = answer;
        EXPECT_EQ(host().register_callback(), answer);
        EXPECT_EQ(host().registrations.size(), 1u);
    }
}

TEST_F(registration_test, the_serialiser_hands_the_host_the_capability_record)
{
    const auto registration = register_service();
    // The caller owns the returned text and releases it with g_free, which g_autofree does on
    // leaving the test.
    g_autofree gchar *serialized = registration.serializer();

    ASSERT_EQ(host().serialize_calls.size(), 1u);
    const auto &call = host().serialize_calls.front();
    EXPECT_EQ(call.prefix, "trp");
    EXPECT_EQ(call.service_namespace, replay_namespace);
    // One constant text, registered and serialised alike.
    EXPECT_EQ(call.namespace_pointer, registration.namespace_pointer);
    EXPECT_EQ(call.element_name, "trp:Capabilities");
    // The functions must fit the record's type, since the common pointer types no longer show a
    // mismatch.
    EXPECT_EQ(call.serialize, reinterpret_cast<wsd_soap_serialize_function>(soap_serialize_trp__Capabilities));
    EXPECT_EQ(call.put, reinterpret_cast<wsd_soap_put_function>(soap_put_trp__Capabilities));
    // Only the presence of the record is checked here; its content is checked through the XML
    // below.
    EXPECT_NE(call.record, nullptr);

    ASSERT_NE(serialized, nullptr);
    // The serialiser must return the host's text unaltered.
    EXPECT_EQ(serialized, call.xml);
    xml_element root;
    std::string error;
    ASSERT_TRUE(parse_xml(call.xml, root, error)) << error << "\n" << call.xml;
    expect_replay_capabilities_xml(root);
}

TEST_F(registration_test, the_serialiser_passes_on_a_failed_serialisation)
{
    const auto registration = register_service();
    // Switched on after registering, so that only the serialisation is affected.
    host().serialize_fails = true;
    // Null must reach the caller as it is, and the count below shows that there was no second try.
    EXPECT_EQ(registration.serializer(), nullptr);
    EXPECT_EQ(host().serialize_calls.size(), 1u);
}

} // namespace
