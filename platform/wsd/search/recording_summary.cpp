// GetRecordingSummary: how many recordings there are and the span their data
// covers together. With no data anywhere both ends are the epoch: the
// schema requires them.
#include <algorithm>

#include "recording_records.h"
#include "search_operations.h"
#include "soap_new.h"

int search_get_recording_summary(struct soap *soap, _tse__GetRecordingSummary *,
                                 _tse__GetRecordingSummaryResponse *response)
{
    std::vector<catalogued_recording> recordings;
    if (recordings_get(soap, &recordings) != SOAP_OK)
        return SOAP_FAULT;
    std::optional<gint64> from, until;
    for (const catalogued_recording &recording : recordings)
    {
        if (!recording.has_span())
            continue;
        from = std::min(from.value_or(*recording.start_us), *recording.start_us);
        until = std::max(until.value_or(recording.end_us()), recording.end_us());
    }
    auto *summary = soap_new_zeroed<tt__RecordingSummary>(soap);
    summary->DataFrom = date_time_of_us(from.value_or(0));
    summary->DataUntil = date_time_of_us(until.value_or(0));
    summary->NumberRecordings = static_cast<int>(recordings.size());
    response->Summary = summary;
    return SOAP_OK;
}
