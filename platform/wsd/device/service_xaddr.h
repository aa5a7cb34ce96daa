// Where the device's listings say a service is reached.
#pragma once

#include <string>

#include "service_registry.h"

// device_address (scheme, host, port), "/" and the service's endpoint path
// that begins with "onvif/", else its first: clients look for services under
// onvif/.
std::string service_xaddr(const std::string &device_address, const service_registration &service);

// The device address of the request in soap; "" with the lookup fault
// recorded when it cannot be had.
std::string request_device_address(struct soap *soap);
