/*
 * Keeps two process-wide stores of open searches and the argument checks that the operations on
 * them share. An opening request is first reduced to a match bound and a keep-alive time, and a
 * request for results to a batch size. Requests that carry only a token are put to both stores in
 * turn, and a lookup that finds nothing is turned into the fault to answer.
 */
#include "open_searches.h"

#include <limits>

#include "duration/duration.h"
#include "host_faults.h"

namespace {

// Open searches of each kind the device keeps at once; a new one beyond
// makes room.
constexpr std::size_t open_searches_limit = 64;

} // namespace

search_sessions &recording_searches(void)
{
    // Built on the first call, which C++ makes thread-safe. Each kind has its own store and limit,
    // so 64 open event searches never push out a recording search.
    static search_sessions sessions(open_searches_limit);
    return sessions;
}

search_sessions &event_searches(void)
{
    static search_sessions sessions(open_searches_limit);
    return sessions;
}

search_lookup open_searches_ask(const std::function<search_lookup(search_sessions &)> &ask)
{
    const search_lookup recordings = ask(recording_searches());
    if (recordings == search_lookup::found)
        return recordings;
    const search_lookup events = ask(event_searches());
    // When the event store does not know the token either, the first answer stands, so pushed_out
    // from the recording store is not lost as a plain unknown.
    return events == search_lookup::unknown ? recordings : events;
}

int open_searches_fault(struct soap *soap, search_lookup lookup)
{
    return lookup == search_lookup::pushed_out ? soap_fault_search_pushed_out(soap) : soap_fault_invalid_token(soap);
}

int open_searches_read(struct soap *soap, const tt__SearchScope *scope, const int *max_matches,
                       const char *keep_alive, search_opening *read)
{
    if (!scope)
        return soap_fault_invalid_argument(soap, "The Scope is missing.");
    if (max_matches && *max_matches < 0)
        return soap_fault_invalid_argument(soap, "MaxMatches is negative.");
    // The parser writes straight into *read, so after a fault its contents must not be used. Zero
    // seconds is accepted.
    if (!keep_alive || wsd_parse_xsd_durationl(keep_alive, &read->keep_alive_seconds) != DURATION_OK ||
        read->keep_alive_seconds < 0)
        return soap_fault_invalid_argument(soap, "KeepAliveTime is missing or not a duration of days to seconds.");
    // No MaxMatches becomes the largest size_t, so callers can compare against it without a
    // special case; an explicit 0 stays 0.
    read->max_matches =
        max_matches ? static_cast<std::size_t>(*max_matches) : std::numeric_limits<std::size_t>::max();
    return SOAP_OK;
}

int open_searches_read_results(struct soap *soap, const int *min_results, const int *max_results,
                               std::size_t *most_results)
{
    // MaxResults has to be at least 1 because 0 in *most_results already means all results, as in
    // search_sessions::take.
    if ((min_results && *min_results < 0) || (max_results && *max_results < 1))
        return soap_fault_invalid_argument(soap, "MinResults is negative or MaxResults below 1.");
    *most_results = max_results ? static_cast<std::size_t>(*max_results) : 0;
    return SOAP_OK;
}
