// GetServices: the device service and every registered service, where each
// is reached, its version and, when asked, its capabilities as its own
// serialiser gives them.
#pragma once

#include <string>
#include <vector>

#include "service_registry.h"
#include "soapH.h"

// Fills response with one entry per service, in order, at device_address.
// A service whose serialiser fails, or gives no single well-formed element,
// is listed without capabilities.
void services_listing_fill(struct soap *soap, const std::string &device_address,
                           const std::vector<const service_registration *> &services, bool include_capabilities,
                           _tds__GetServicesResponse *response);
