// FindEvents and GetEventSearchResults over the recordings' history. As with
// recording searches, the history is stored: a search has found everything
// when it opens, results are handed out at once and WaitTime holds nothing.
#include <algorithm>
#include <limits>

#include "events/event_filter.h"
#include "events/notification_messages.h"
#include "host_faults.h"
#include "open_searches.h"
#include "recording_history.h"
#include "recording_records.h"
#include "scope_recordings.h"
#include "search_operations.h"
#include "soap_new.h"

namespace {

// The search's range in microseconds, with the direction kept beside it. In a backward search
// start is the later bound: start 100 and end 40 include the times 40 to 100, both bounds counted.
struct search_span
{
    gint64 start;
    gint64 end; // inclusive; the latest time there is when none was given
    bool forward;
    bool includes(gint64 time) const
    {
        return forward ? start <= time && time <= end : end <= time && time <= start;
    }
};

// The direction follows from the order of the two points. Equal points count as forward and cover
// that single instant; without an end point the search runs forward with no upper limit.
search_span span_of(const _tse__FindEvents &request)
{
    const gint64 start = us_of_date_time(request.StartPoint);
    if (!request.EndPoint)
        return {start, std::numeric_limits<gint64>::max(), true};
    const gint64 end = us_of_date_time(*request.EndPoint);
    return {start, end, end >= start};
}

// The events of recordings in span that pass filter, in the search's order:
// start states first, then by time in its direction.
std::vector<history_event> events_found(const std::vector<const catalogued_recording *> &recordings,
                                        const search_span &span, const event_filter &filter, bool start_state)
{
    std::vector<history_event> found;
    for (const catalogued_recording *in_scope : recordings)
    {
        const catalogued_recording &recording = *in_scope;
        // Start states describe the recording at span.start and are therefore not tested against
        // the span, but they have to pass the filter like other events.
        if (start_state)
            for (const history_event &event : recording_state_at(recording, span.start, span.forward))
                if (filter.passes(history_message(event)))
                    found.push_back(event);
        for (const history_event &event : recording_history(recording))
            if (span.includes(event.utc_us) && filter.passes(history_message(event)))
                found.push_back(event);
    }
    // Stable: a recording's events at one time keep their order.
    std::stable_sort(found.begin(), found.end(), [&span](const history_event &one, const history_event &other) {
        // Start states of all recordings go ahead of ordinary events, whatever their times. Among
        // the rest, times 10, 30, 20 become 10, 20, 30 forward and 30, 20, 10 backward. The
        // comparisons are strict, so equal times count as equal and stay in the order in which the
        // loop above added them.
        if (one.start_state != other.start_state)
            return one.start_state;
        return span.forward ? one.utc_us < other.utc_us : one.utc_us > other.utc_us;
    });
    return found;
}

// Rebuilds the full notification from the event when results are fetched; the open search holds
// just the event's line of text.
void result_fill(struct soap *soap, const history_event &event, tt__FindEventResult *result)
{
    result->RecordingToken = soap_copy_text(soap, event.recording.c_str());
    result->TrackToken = soap_copy_text(soap, history_track(event).c_str());
    result->Time = date_time_of_us(event.utc_us);
    result->Event = soap_new_zeroed<wsnt__NotificationMessageHolderType>(soap);
    notification_message_fill(soap, history_message(event), result->Event);
    result->StartStateEvent = event.start_state;
}

} // namespace

int search_find_events(struct soap *soap, _tse__FindEvents *request, _tse__FindEventsResponse *response)
{
    search_opening opening;
    if (open_searches_read(soap, request->Scope, request->MaxMatches, request->KeepAliveTime, &opening) != SOAP_OK)
        return SOAP_FAULT;
    event_filter filter;
    if (event_filter_read(soap, request->SearchFilter, filter_faults::invalid_argument, &filter) != SOAP_OK)
        return SOAP_FAULT;
    // The recordings vector holds plain pointers, so the catalog that owns their targets has to be
    // kept alive until the events have been collected.
    std::shared_ptr<const recording_catalog> catalog;
    std::vector<const catalogued_recording *> recordings;
    if (scope_recordings(soap, *request->Scope, &catalog, &recordings) != SOAP_OK)
        return SOAP_FAULT;
    const std::vector<history_event> found =
        events_found(recordings, span_of(*request), filter, request->IncludeStartState);
    std::vector<std::string> lines;
    // The limit is applied after sorting, so it keeps the first matches in the search's order: a
    // backward search limited to 10 keeps the latest ones. Start states count towards the limit.
    for (size_t i = 0; i < found.size() && i < opening.max_matches; i++)
        lines.push_back(history_event_line(found[i]));
    // The search is opened last, so a request refused by a check above leaves no open search
    // behind.
    const std::string token = event_searches().open(std::move(lines), opening.keep_alive_seconds);
    response->SearchToken = soap_copy_text(soap, token.c_str());
    return SOAP_OK;
}

int search_get_event_search_results(struct soap *soap, _tse__GetEventSearchResults *request,
                                    _tse__GetEventSearchResultsResponse *response)
{
    std::size_t max_results = 0;
    if (open_searches_read_results(soap, request->MinResults, request->MaxResults, &max_results) != SOAP_OK)
        return SOAP_FAULT;
    search_batch batch;
    // A missing token is looked up as an empty one, because a std::string must not be made from a
    // null pointer.
    const search_lookup lookup =
        event_searches().take(request->SearchToken ? request->SearchToken : "", max_results, &batch);
    if (lookup != search_lookup::found)
        return open_searches_fault(soap, lookup);
    auto *results = soap_new_zeroed<tt__FindEventResultList>(soap);
    results->SearchState = batch.completed ? tt__SearchState__Completed : tt__SearchState__Searching;
    results->Result = soap_new_zeroed<tt__FindEventResult>(soap, batch.recordings.size());
    // The batch type is shared with recording searches; here its recordings member holds event
    // lines. The array has room for each line, but the count grows only for lines that can be read
    // back, so an unreadable line is skipped without leaving a gap.
    for (const std::string &line : batch.recordings)
    {
        history_event event;
        if (history_event_of_line(line, &event))
            result_fill(soap, event, &results->Result[results->__sizeResult++]);
    }
    response->ResultList = results;
    return SOAP_OK;
}
