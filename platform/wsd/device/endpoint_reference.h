// The device's endpoint reference: "urn:uuid:" and a random (version 4) UUID,
// made the first time it is asked for and kept in the device root, so that
// the device keeps its identity across restarts.
#pragma once

#include <glib.h>

#include <string>

// The stored endpoint reference; made and stored first when there is none
// (or what is stored is no urn:uuid: reference). Empty, with error set, when
// it can be neither read nor stored. Safe to call from many threads.
std::string device_endpoint_reference(GError **error);
