#include "open_searches.h"

#include "host_faults.h"

namespace {

// Open searches of each kind the device keeps at once; a new one beyond
// makes room.
constexpr std::size_t open_searches_limit = 64;

} // namespace

search_sessions &recording_searches(void)
{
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
    return events == search_lookup::unknown ? recordings : events;
}

int open_searches_fault(struct soap *soap, search_lookup lookup)
{
    return lookup == search_lookup::pushed_out ? soap_fault_search_pushed_out(soap) : soap_fault_invalid_token(soap);
}
