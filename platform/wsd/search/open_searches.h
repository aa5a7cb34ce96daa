// The searches open on the device: recording searches and event searches,
// each kind bounded on its own, and the faults of a search token that names
// none.
#pragma once

#include <glib.h>

#include <cstddef>
#include <functional>

#include "search_sessions.h"
#include "soapH.h"

search_sessions &recording_searches(void);
search_sessions &event_searches(void);

// For GetSearchState and EndSearch, which take either kind: what asking
// each kind gives, the one that knows the token first.
search_lookup open_searches_ask(const std::function<search_lookup(search_sessions &)> &ask);

// ter:InvalidToken, or ter:ResourceProblem for a search ended to make room.
int open_searches_fault(struct soap *soap, search_lookup lookup);

// What a search opening asks, read alike for both kinds: a scope, a
// MaxMatches (none: no bound), a KeepAliveTime. SOAP_FAULT with
// ter:InvalidArgVal recorded when one is missing or out of range.
struct search_opening
{
    std::size_t max_matches;
    gint64 keep_alive_seconds;
};
int open_searches_read(struct soap *soap, const tt__SearchScope *scope, const int *max_matches,
                       const char *keep_alive, search_opening *read);

// MinResults and MaxResults of a request for results: *max_results 0 for
// all; SOAP_FAULT with ter:InvalidArgVal recorded when out of range.
int open_searches_read_results(struct soap *soap, const int *min_results, const int *max_results,
                               std::size_t *most_results);
