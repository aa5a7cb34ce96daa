// Loading plug-ins and the registrations they make.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "plugin_loader.h"
#include "service_registry.h"

namespace {

// Loads small plug-in libraries through plugins_load and checks either the registration they leave
// in the service registry or the message left in the GError. test_plugin gives the path of a
// library variant under TEST_PLUGIN_DIR. The registry is shared by the whole process, so the
// fixture empties it after each test. The last tests skip the loader and call the registration
// functions directly, where 1 means accepted and 0 refused.
std::string test_plugin(const char *variant)
{
    return std::string(TEST_PLUGIN_DIR) + "/libwsd_test_plugin_" + variant + ".so";
}

class plugin_loading : public testing::Test
{
  protected:
    void TearDown() override { service_registry_clear(); }
};

TEST_F(plugin_loading, registers_the_service_with_its_plugin)
{
    g_autoptr(GError) error = nullptr;
    // The message is streamed only if the assertion fails, which is when error has been set; on
    // success error stays null and is not touched.
    ASSERT_TRUE(plugins_load({test_plugin("registers")}, &error)) << error->message;
    const auto &services = service_registry_services();
    ASSERT_EQ(services.size(), 1u);
    const service_registration &service = services[0];
    EXPECT_STREQ(service.service_namespace, "urn:test:service");
    EXPECT_STREQ(service.endpoint_paths[0], "test/services");
    EXPECT_STREQ(service.endpoint_paths[1], "other/services");
    EXPECT_EQ(service.version_major, 1);
    EXPECT_EQ(service.version_minor, 2);
    EXPECT_STREQ(service.service_config_file, "test.conf");
    // The caller owns the returned text, so g_autofree releases it at the end of the test.
    g_autofree gchar *capabilities = service.serializer();
    EXPECT_STREQ(capabilities, "<test/>");
    // Handlers are found in the plug-in that registered the service.
    ASSERT_NE(service.plugin, nullptr);
    EXPECT_NE(dlsym(service.plugin, "test_plugin_marker"), nullptr);
}

struct failing_case
{
    const char *name;
    std::string path;
    // Searched for as a substring, so the wording around it is left open.
    const char *message_part;
};

// Takes the parameter interface alone, since TestWithParam would bring in testing::Test a second
// time beside the one from plugin_loading.
class plugin_loading_fails : public plugin_loading, public testing::WithParamInterface<failing_case>
{
};

TEST_P(plugin_loading_fails, with_a_message_and_no_registration)
{
    g_autoptr(GError) error = nullptr;
    EXPECT_FALSE(plugins_load({GetParam().path}, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error->message).find(GetParam().message_part), std::string::npos) << error->message;
    EXPECT_TRUE(service_registry_services().empty());
}

// The dynamic linker would look up a bare name such as libc.so.6 along its search path and
// normally find it; the failure expected here shows that such a name is not resolved that way.
INSTANTIATE_TEST_SUITE_P(
    cases, plugin_loading_fails,
    testing::Values(failing_case{"missing_file", "/nonexistent/plugin.so", "No such file"},
                    failing_case{"not_a_library", "/etc/hostname", "cannot load plug-in /etc/hostname"},
                    failing_case{"bare_name_is_a_file_here", "libc.so.6", "cannot load plug-in libc.so.6"},
                    failing_case{"no_callback", test_plugin("silent"), "handed over no registration callback"},
                    failing_case{"callback_fails", test_plugin("refuses"), "failed to register its service"}),
    [](const testing::TestParamInfo<failing_case> &info) { return info.param.name; });

TEST_F(plugin_loading, refuses_registrations_outside_a_callback)
{
    auto serializer = []() -> gchar * { return nullptr; };
    EXPECT_EQ(wsd_services_register_service("urn:x", "a", "b", serializer, 1, 0, "x.conf"), 0);
    EXPECT_TRUE(service_registry_services().empty());
}

TEST_F(plugin_loading, refuses_a_second_registration_of_a_namespace)
{
    // Only the address matters: it stands for a plug-in handle, and the test looks nothing up
    // through it.
    int plugin_stand_in;
    service_registry_set_registering_plugin(&plugin_stand_in);
    EXPECT_EQ(wsd_services_register_service("urn:x", "a", "b", nullptr, 1, 0, "x.conf"), 1);
    // Other endpoint paths do not help: the namespace urn:x is already taken.
    EXPECT_EQ(wsd_services_register_service("urn:x", "c", "d", nullptr, 1, 0, "x.conf"), 0);
    EXPECT_EQ(wsd_services_register_service(nullptr, "c", "d", nullptr, 1, 0, "x.conf"), 0);
    EXPECT_EQ(wsd_services_register_service("urn:y", nullptr, "d", nullptr, 1, 0, "x.conf"), 0);
    // Withdrawn before the test ends, as the address is that of a local variable.
    service_registry_set_registering_plugin(nullptr);
    EXPECT_EQ(service_registry_services().size(), 1u);
}

TEST(plugin_registration_init, refuses_no_callback)
{
    EXPECT_EQ(wsd_services_register_init(nullptr), 0);
}

} // namespace
