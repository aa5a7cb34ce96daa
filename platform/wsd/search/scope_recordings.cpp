/*
 * Walks the catalog once and collects pointers to the recordings that pass the scope's lists and
 * then its filter. The filter is parsed before the catalog is read, so a malformed one is a fault
 * even when there are no recordings.
 */
#include "scope_recordings.h"

#include "host_faults.h"
#include "events/xpath_filter.h"
#include "recording_information.h"
#include "recording_records.h"
#include "search_scope.h"

int scope_recordings(struct soap *soap, const tt__SearchScope &scope, std::shared_ptr<const recording_catalog> *catalog,
                     std::vector<const catalogued_recording *> *in_scope)
{
    std::unique_ptr<xpath_filter> filter;
    if (scope.RecordingInformationFilter)
    {
        std::string reason;
        filter = xpath_filter::parse(xpath_dialect::search_filter, scope.RecordingInformationFilter, &reason);
        if (!filter)
            return soap_fault_invalid_argument(soap, reason.c_str());
    }
    if (recordings_get(soap, catalog) != SOAP_OK)
        return SOAP_FAULT;
    // One view serves the whole walk, so every recording's status is judged against the same
    // recorder state.
    const std::shared_ptr<const recorder_view> recorder = recorder_view_now();
    for (const catalogued_recording &recording : (*catalog)->recordings)
    {
        // The list test comes first because it is cheap; the filter needs the recording written
        // out as XML.
        if (!search_scope_includes(scope, recording))
            continue;
        if (filter)
        {
            tt__RecordingInformation information{};
            recording_information_fill(soap, recording, *recorder, &information);
            if (!filter->passes(recording_information_xml(information)))
                continue;
        }
        // The pointer stays good only while the caller holds *catalog.
        in_scope->push_back(&recording);
    }
    return SOAP_OK;
}
