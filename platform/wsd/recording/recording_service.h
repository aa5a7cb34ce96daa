// The Recording service (trc), built into the host over the device's
// recordings: it lists them and their tracks, makes, changes and deletes
// recordings in the recordings configuration and recording jobs in the jobs
// file. Tracks follow a recording's media, so the operations on tracks are
// unknown to it (ter:ActionNotSupported).
#pragma once

#include "service_dispatcher.h"
#include "service_registry.h"

extern const char recording_service_namespace[];

// Without the leading '/', as services register their paths.
extern const char recording_service_path[];

// What the device's listings say of the recording service.
const service_registration &recording_service_registration(void);

service_dispatcher recording_service_dispatcher(void);
