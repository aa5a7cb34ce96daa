// The fault of a device operation whose stored data cannot be read or kept.
#pragma once

#include <glib.h>

#include "soap_faults.h"

// ter:Action with error's message as the detail, when there is one. Returns
// SOAP_FAULT.
inline int storage_fault(struct soap *soap, const GError *error)
{
    return soap_fault_generic(soap, GENERIC_FAULT_STORAGE_FAILED, error ? error->message : nullptr);
}
