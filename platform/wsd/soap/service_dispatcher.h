// One service's share of dispatching: given a request whose SOAP body has
// been reached, decode and answer it when the body element is one of the
// service's operations, else return SOAP_NO_METHOD leaving the input as it was.
#pragma once

#include <functional>

#include "stdsoap2.h"

using service_dispatcher = std::function<int(struct soap *)>;
