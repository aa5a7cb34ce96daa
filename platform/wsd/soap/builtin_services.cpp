/*
 * Pairs each built-in service's registration with its dispatcher, as functions that
 * dispatch_bind_services calls while binding.
 */
#include "builtin_services.h"

#include "device_service.h"
#include "recording/recording_service.h"
#include "events/event_service.h"
#include "receiver/receiver_service.h"
#include "search/search_service.h"

const std::vector<builtin_service> &builtin_services(void)
{
    // Built on the first call; dispatch_request tries services in this order, ahead of those from
    // plug-ins.
    static const std::vector<builtin_service> services = {
        {device_service_registration, device_service_dispatcher},
        {recording_service_registration, recording_service_dispatcher},
        {search_service_registration, search_service_dispatcher},
        {event_service_registration, event_service_dispatcher},
        {receiver_service_registration, receiver_service_dispatcher},
    };
    return services;
}
