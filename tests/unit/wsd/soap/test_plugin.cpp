// A minimal service plug-in for the loader's tests. Which way it behaves is
// chosen at build time: TEST_PLUGIN_registers, _silent (hands over no
// callback) or _refuses (its callback fails).
#include "wsd_host.h"

namespace {

#if defined(TEST_PLUGIN_registers)
gchar *serialize_nothing(void)
{
    return g_strdup("<test/>");
}

int register_test_service(void)
{
    return wsd_services_register_service("urn:test:service", "test/services", "other/services", serialize_nothing,
                                         1, 2, "test.conf");
}
#elif defined(TEST_PLUGIN_refuses)
int register_test_service(void)
{
    return 0;
}
#endif

__attribute__((constructor)) void test_plugin_init(void)
{
#if !defined(TEST_PLUGIN_silent)
    wsd_services_register_init(register_test_service);
#endif
}

} // namespace

// A symbol the tests look up in the handle the service is associated with.
extern "C" __attribute__((visibility("default"))) int test_plugin_marker(void)
{
    return 42;
}
