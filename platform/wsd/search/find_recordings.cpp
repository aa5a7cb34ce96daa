// FindRecordings and the operations on the search it opens. The recordings
// are stored, not being recorded, so a search has found everything the moment
// it opens: results are handed out at once, never waited for, and WaitTime
// holds no thread.
#include "host_faults.h"
#include "recording_information.h"
#include "recording_records.h"
#include "search_operations.h"
#include "open_searches.h"
#include "scope_recordings.h"
#include "soap_new.h"

namespace {

// Constructing a std::string from a null pointer is undefined, so a request without a token is
// turned into an ordinary lookup, whose outcome decides the answer.
std::string token_of(const char *token)
{
    return token ? token : "";
}

} // namespace

int search_find_recordings(struct soap *soap, _tse__FindRecordings *request, _tse__FindRecordingsResponse *response)
{
    search_opening opening;
    if (open_searches_read(soap, request->Scope, request->MaxMatches, request->KeepAliveTime, &opening) != SOAP_OK)
        return SOAP_FAULT;
    std::shared_ptr<const recording_catalog> catalog;
    std::vector<const catalogued_recording *> recordings;
    if (scope_recordings(soap, *request->Scope, &catalog, &recordings) != SOAP_OK)
        return SOAP_FAULT;
    std::vector<std::string> matches;
    // Keeps tokens and not pointers: the catalog is released when this function returns, while the
    // search stays open for later requests. The first max_matches recordings are taken, in the
    // order scope_recordings gave them.
    for (size_t i = 0; i < recordings.size() && i < opening.max_matches; i++)
        matches.push_back(recordings[i]->token);
    const std::string token = recording_searches().open(std::move(matches), opening.keep_alive_seconds);
    response->SearchToken = soap_copy_text(soap, token.c_str());
    return SOAP_OK;
}

int search_get_recording_search_results(struct soap *soap, _tse__GetRecordingSearchResults *request,
                                        _tse__GetRecordingSearchResultsResponse *response)
{
    std::size_t max_results = 0;
    if (open_searches_read_results(soap, request->MinResults, request->MaxResults, &max_results) != SOAP_OK)
        return SOAP_FAULT;
    search_batch batch;
    const search_lookup lookup = recording_searches().take(token_of(request->SearchToken), max_results, &batch);
    if (lookup != search_lookup::found)
        return open_searches_fault(soap, lookup);
    // Their facts are those known now; a recording found and removed since is
    // left out.
    std::shared_ptr<const recording_catalog> catalog;
    if (recordings_get(soap, &catalog) != SOAP_OK)
        return SOAP_FAULT;
    // Pointers into the catalog fetched just above, which must stay held until the loop at the end
    // has filled the results.
    std::vector<const catalogued_recording *> found;
    for (const std::string &token : batch.recordings)
        if (const catalogued_recording *recording = catalog->find(token))
            found.push_back(recording);
    auto *results = soap_new_zeroed<tt__FindRecordingResultList>(soap);
    results->SearchState = batch.completed ? tt__SearchState__Completed : tt__SearchState__Searching;
    // Counted from the recordings still present, not from the batch: if five tokens were taken and
    // two of those recordings are gone, the client gets three. A short or empty list therefore
    // does not mean that the search is over; SearchState says that.
    results->__sizeRecordingInformation = static_cast<int>(found.size());
    results->RecordingInformation = soap_new_zeroed<tt__RecordingInformation>(soap, found.size());
    // Fetched once, before the loop, so that all entries of one answer describe the recorder at
    // the same moment.
    const std::shared_ptr<const recorder_view> recorder = recorder_view_now();
    for (size_t i = 0; i < found.size(); i++)
        recording_information_fill(soap, *found[i], *recorder, &results->RecordingInformation[i]);
    response->ResultList = results;
    return SOAP_OK;
}

int search_get_search_state(struct soap *soap, _tse__GetSearchState *request, _tse__GetSearchStateResponse *response)
{
    bool completed = false;
    const std::string token = token_of(request->SearchToken);
    // A token does not show whether it belongs to a recording search or an event search, so the
    // question is passed as a function that can be put to whichever search_sessions it is given.
    // The answer comes back through the captured completed, which is read once the lookup has
    // reported found.
    const search_lookup lookup =
        open_searches_ask([&](search_sessions &searches) { return searches.completed(token, &completed); });
    if (lookup != search_lookup::found)
        return open_searches_fault(soap, lookup);
    response->State = completed ? tt__SearchState__Completed : tt__SearchState__Searching;
    return SOAP_OK;
}

int search_end_search(struct soap *soap, _tse__EndSearch *request, _tse__EndSearchResponse *response)
{
    // Ends the search by the same route as the state query, so this operation is not tied to one
    // kind of search either. An end point is reported only when the lookup found the search;
    // g_get_real_time counts microseconds since 1970, the unit date_time_of_us takes.
    const std::string token = token_of(request->SearchToken);
    const search_lookup lookup = open_searches_ask([&](search_sessions &searches) { return searches.end(token); });
    if (lookup != search_lookup::found)
        return open_searches_fault(soap, lookup);
    // A recording search spans all stored data: it reached the present.
    response->Endpoint = date_time_of_us(g_get_real_time());
    return SOAP_OK;
}
