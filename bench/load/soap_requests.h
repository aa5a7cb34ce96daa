// The requests the load generator sends: SOAP 1.2 envelopes of the replay
// operations and of the search service's, posted to /onvif/services (where
// the search service is found by its namespace).
#pragma once

#include <string>

enum class replay_operation
{
    get_service_capabilities,
    get_replay_uri,
    get_replay_configuration,
    set_replay_configuration,
    get_recording_summary,
    // FindRecordings, then GetRecordingSearchResults with the token it gave
    // and EndSearch: one search as a client makes it, counted as one request
    // (the search sessions a device keeps at once are few).
    find_recordings_then_results,
};

// The operation's name, as in the WSDL.
const char *replay_operation_name(replay_operation operation);

// The operation's envelope, with header (XML text, may be empty) in
// env:Header. sequence varies what a request sets, so that every
// SetReplayConfiguration really changes the stored value.
std::string replay_envelope(replay_operation operation, const std::string &header, unsigned sequence);

// GetRecordingSearchResults of the search token, with header as above.
std::string search_results_envelope(const std::string &header, const std::string &token);

// EndSearch of the search token, with header as above.
std::string end_search_envelope(const std::string &header, const std::string &token);

// The SearchToken of a FindRecordings answer's body; "" when there is none.
std::string search_token_of(const std::string &answer_body);

// The HTTP request target every request goes to.
extern const char soap_request_target[];

// The POST carrying envelope; authorization is the Authorization header's
// value (empty: none); close asks the server to close after answering.
std::string soap_http_request(const std::string &envelope, const std::string &authorization, bool close);
