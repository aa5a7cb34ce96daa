/*
 * Builds the SOAP envelopes and HTTP requests of the load clients as plain strings, and picks the
 * search token out of an answer. Each envelope is an operation's body, with an optional header,
 * wrapped by envelope_of; soap_http_request then puts the HTTP head before it. A search takes
 * several steps: replay_envelope gives its first request, search_token_of reads the token from the
 * answer, and search_results_envelope and end_search_envelope send that token back. Headers and
 * tokens go in as they are, so they must already be well-formed XML.
 */
#include "soap_requests.h"

const char soap_request_target[] = "/onvif/services";

const char *replay_operation_name(replay_operation operation)
{
    switch (operation)
    {
    case replay_operation::get_service_capabilities:
        return "GetServiceCapabilities";
    case replay_operation::get_replay_uri:
        return "GetReplayUri";
    case replay_operation::get_replay_configuration:
        return "GetReplayConfiguration";
    case replay_operation::set_replay_configuration:
        return "SetReplayConfiguration";
    case replay_operation::get_recording_summary:
        return "GetRecordingSummary";
    case replay_operation::find_recordings_then_results:
        return "FindRecordings+Results+End";
    }
    // Reached only by a value outside the enumeration; with no default case, a compiler can warn
    // when a new operation is not handled above.
    return "";
}

namespace {

// At file scope because the later envelopes of a search need it as well as operation_body.
const std::string tse = " xmlns:tse=\"http://www.onvif.org/ver10/search/wsdl\"";

std::string operation_body(replay_operation operation, unsigned sequence)
{
    const std::string trp = " xmlns:trp=\"http://www.onvif.org/ver10/replay/wsdl\"";
    const std::string tt = " xmlns:tt=\"http://www.onvif.org/ver10/schema\"";
    switch (operation)
    {
    case replay_operation::get_service_capabilities:
        return "<trp:GetServiceCapabilities" + trp + "/>";
    case replay_operation::get_replay_uri:
        return "<trp:GetReplayUri" + trp + tt +
               "><trp:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream>"
               "<tt:Transport><tt:Protocol>RTSP</tt:Protocol></tt:Transport></trp:StreamSetup>"
               "<trp:RecordingToken>Recording-1</trp:RecordingToken></trp:GetReplayUri>";
    case replay_operation::get_replay_configuration:
        return "<trp:GetReplayConfiguration" + trp + "/>";
    case replay_operation::set_replay_configuration:
        // The timeout stays between 30 and 59 seconds and changes from one sequence number to the
        // next: 0 gives PT30S, 29 gives PT59S and 30 gives PT30S again.
        return "<trp:SetReplayConfiguration" + trp + tt + "><trp:Configuration><tt:SessionTimeout>PT" +
               std::to_string(30 + sequence % 30) +
               "S</tt:SessionTimeout></trp:Configuration></trp:SetReplayConfiguration>";
    case replay_operation::get_recording_summary:
        return "<tse:GetRecordingSummary" + tse + "/>";
    case replay_operation::find_recordings_then_results:
        // Only the first request of the search: the later ones need the token from its answer.
        return "<tse:FindRecordings" + tse +
               "><tse:Scope/><tse:KeepAliveTime>PT10S</tse:KeepAliveTime></tse:FindRecordings>";
    }
    return "";
}

std::string envelope_of(const std::string &header, const std::string &body)
{
    // An empty header leaves out the whole Header element, not just its content.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\">" +
           (header.empty() ? std::string() : "<env:Header>" + header + "</env:Header>") + "<env:Body>" + body +
           "</env:Body></env:Envelope>";
}

} // namespace

std::string replay_envelope(replay_operation operation, const std::string &header, unsigned sequence)
{
    return envelope_of(header, operation_body(operation, sequence));
}

std::string search_results_envelope(const std::string &header, const std::string &token)
{
    return envelope_of(header, "<tse:GetRecordingSearchResults" + tse + "><tse:SearchToken>" + token +
                                   "</tse:SearchToken></tse:GetRecordingSearchResults>");
}

std::string end_search_envelope(const std::string &header, const std::string &token)
{
    return envelope_of(header, "<tse:EndSearch" + tse + "><tse:SearchToken>" + token + "</tse:SearchToken></tse:EndSearch>");
}

std::string search_token_of(const std::string &answer_body)
{
    // Without the opening "<" and the namespace prefix, so that the match does not depend on which
    // prefix the server chose.
    static const std::string open = "SearchToken>";
    const std::size_t start = answer_body.find(open);
    if (start == std::string::npos)
        return "";
    const std::size_t end = answer_body.find('<', start + open.size());
    // The token ends at the next "<". In "<a:SearchToken>abc</a:SearchToken>" the match starts at
    // 3 and is 12 long, the "<" is at 18, and 18 - 3 - 12 leaves the 3 characters "abc".
    return end == std::string::npos ? "" : answer_body.substr(start + open.size(), end - start - open.size());
}

std::string soap_http_request(const std::string &envelope, const std::string &authorization, bool close)
{
    // Content-Length must be the envelope's size in bytes, which size() gives, or the server would
    // misjudge where the request ends. Without the Connection line, HTTP/1.1 keeps the connection
    // open for further requests.
    return std::string("POST ") + soap_request_target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(envelope.size()) + "\r\n" +
           (authorization.empty() ? std::string() : "Authorization: " + authorization + "\r\n") +
           (close ? "Connection: close\r\n" : "") + "\r\n" + envelope;
}
