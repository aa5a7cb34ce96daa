// The device's endpoint reference: "urn:uuid:" and a random (version 4) UUID,
// made the first time it is asked for and kept in the device root, so that
// the device keeps its identity across restarts.
#pragma once

#include <string>

// The stored endpoint reference; made and stored first when there is none,
// or what is stored is no key-file or no urn:uuid: reference (with a
// warning). One that cannot be read or stored is made and kept in memory for
// as long as the daemon runs, with a warning once. Never empty. Safe to call
// from many threads.
std::string device_endpoint_reference(void);
