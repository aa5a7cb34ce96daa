// The services the host serves itself, without a plug-in: the device
// service first, then the recording and search services over the device's
// stored recordings.
#pragma once

#include <vector>

#include "service_dispatcher.h"
#include "service_registry.h"

struct builtin_service
{
    const service_registration &(*registration)(void);
    service_dispatcher (*dispatcher)(void);
};

const std::vector<builtin_service> &builtin_services(void);
