// The recordings a search's scope takes in: its sources and recordings
// (search_scope.h), and its RecordingInformationFilter.
#pragma once

#include <memory>
#include <vector>

#include "recording_catalog.h"
#include "soapH.h"

// In the recordings' order, pointing into *catalog. SOAP_FAULT with the fault
// recorded when the configuration cannot be read or the filter is not of its
// dialect.
int scope_recordings(struct soap *soap, const tt__SearchScope &scope, std::shared_ptr<const recording_catalog> *catalog,
                     std::vector<const catalogued_recording *> *in_scope);
