// Makes the replay service known to the host when the library is loaded.
#include "host/wsd_host.h"
#include "service/capabilities_serializer.h"

namespace {

int register_replay_service(void)
{
    // The host keeps these texts without a copy: all are constants.
    return wsd_services_register_service(replay_service_namespace, "tolmu/services", "onvif/services",
                                         serialize_replay_capabilities, 2, 21, "trp_service.conf");
}

// Registering waits for the host's call: it only hands over the callback.
__attribute__((constructor)) void replay_plugin_init(void)
{
    wsd_services_register_init(register_replay_service);
}

} // namespace
