// The Receiver service (trv), built into the host over the device's
// receivers: the RTSP endpoints recording jobs pull their media from.
#pragma once

#include "service_dispatcher.h"
#include "service_registry.h"

extern const char receiver_service_namespace[];

// Without the leading '/', as services register their paths.
extern const char receiver_service_path[];

const service_registration &receiver_service_registration(void);

service_dispatcher receiver_service_dispatcher(void);
