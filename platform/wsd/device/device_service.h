// The device service (tds), built into the host: its namespace, its own
// endpoint path and its dispatcher.
#pragma once

#include "service_dispatcher.h"
#include "service_registry.h"

extern const char device_service_namespace[];

// Without the leading '/', as services register their paths.
extern const char device_service_path[];

// The version the device service reports of itself.
constexpr int device_service_version_major = ZOZ_VERSION_MAJOR;
constexpr int device_service_version_minor = ZOZ_VERSION_MINOR;

// What the device's listings say of the device service, as of a registered one.
const service_registration &device_service_registration(void);

// A dispatcher for the device service's operations; others of its namespace
// are answered with ter:ActionNotSupported.
service_dispatcher device_service_dispatcher(void);
