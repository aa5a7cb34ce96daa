// An owning pointer to a SOAP context made with soap_new: ends the context
// (soap_destroy, soap_end) and frees it.
#pragma once

#include <memory>

#include "stdsoap2.h"

struct soap_context_deleter
{
    void operator()(struct soap *soap) const
    {
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
    }
};

using soap_context_ptr = std::unique_ptr<struct soap, soap_context_deleter>;
