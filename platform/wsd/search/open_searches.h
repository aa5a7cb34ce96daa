// The searches open on the device: recording searches and event searches,
// each kind bounded on its own, and the faults of a search token that names
// none.
#pragma once

#include <functional>

#include "search_sessions.h"
#include "stdsoap2.h"

search_sessions &recording_searches(void);
search_sessions &event_searches(void);

// For GetSearchState and EndSearch, which take either kind: what asking
// each kind gives, the one that knows the token first.
search_lookup open_searches_ask(const std::function<search_lookup(search_sessions &)> &ask);

// ter:InvalidToken, or ter:ResourceProblem for a search ended to make room.
int open_searches_fault(struct soap *soap, search_lookup lookup);
