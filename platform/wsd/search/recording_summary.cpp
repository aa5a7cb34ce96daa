// GetRecordingSummary: how many recordings there are and the span their data
// covers together, as the catalog keeps them. With no data anywhere both ends
// are the epoch: the schema requires them.
#include "recording_records.h"
#include "search_operations.h"
#include "soap_new.h"

int search_get_recording_summary(struct soap *soap, _tse__GetRecordingSummary *,
                                 _tse__GetRecordingSummaryResponse *response)
{
    std::shared_ptr<const recording_catalog> catalog;
    if (recordings_get(soap, &catalog) != SOAP_OK)
        return SOAP_FAULT;
    auto *summary = soap_new_zeroed<tt__RecordingSummary>(soap);
    summary->DataFrom = date_time_of_us(catalog->data_from.value_or(0));
    summary->DataUntil = date_time_of_us(catalog->data_until.value_or(0));
    summary->NumberRecordings = static_cast<int>(catalog->recordings.size());
    response->Summary = summary;
    return SOAP_OK;
}
