// Who the device says it is in discovery answers: its endpoint reference and
// scopes. A stand-in of the discovery module's own until the device service
// provides both.
#pragma once

#include <string>
#include <vector>

// "urn:uuid:" and a random UUID, the same for the whole run of the process.
std::string discovery_endpoint_reference(void);

// The ONVIF scopes of the device.
std::vector<std::string> discovery_scopes(void);
