// The namespace table of the discovery contexts.
#pragma once

#include "stdsoap2.h"

// Binds, beside the envelope, addressing and discovery namespaces, the
// prefixes of the device's types, so that gSOAP hands the types of a Probe
// over with these prefixes whatever prefixes the prober chose.
extern const struct Namespace discovery_namespaces[];
