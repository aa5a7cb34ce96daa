// The Recording Search service (tse), built into the host over the device's
// stored recordings: their summary, information and media attributes, and
// searches for recordings by source, token and information filter, and for
// the events of the recordings' history. Searches for PTZ positions and
// metadata are unknown to it (ter:ActionNotSupported): the recordings carry
// none.
#pragma once

#include "service_dispatcher.h"
#include "service_registry.h"

extern const char search_service_namespace[];

// Without the leading '/', as services register their paths.
extern const char search_service_path[];

const service_registration &search_service_registration(void);

service_dispatcher search_service_dispatcher(void);
