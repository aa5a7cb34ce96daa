#include "scope_recordings.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "host_faults.h"
#include "events/xpath_filter.h"
#include "recording_information.h"
#include "recording_records.h"
#include "search_scope.h"

int scope_recordings(struct soap *soap, const tt__SearchScope &scope, std::vector<catalogued_recording> *in_scope)
{
    std::unique_ptr<xpath_filter> filter;
    if (scope.RecordingInformationFilter)
    {
        std::string reason;
        filter = xpath_filter::parse(xpath_dialect::search_filter, scope.RecordingInformationFilter, &reason);
        if (!filter)
            return soap_fault_invalid_argument(soap, reason.c_str());
    }
    std::vector<catalogued_recording> recordings;
    if (recordings_get(soap, &recordings) != SOAP_OK)
        return SOAP_FAULT;
    const std::vector<std::string> matches =
        search_scope_matches(scope, recordings, std::numeric_limits<std::size_t>::max());
    for (catalogued_recording &recording : recordings)
    {
        if (std::find(matches.begin(), matches.end(), recording.token) == matches.end())
            continue;
        if (filter)
        {
            tt__RecordingInformation information{};
            recording_information_fill(soap, recording, &information);
            if (!filter->passes(recording_information_xml(information)))
                continue;
        }
        in_scope->push_back(std::move(recording));
    }
    return SOAP_OK;
}
