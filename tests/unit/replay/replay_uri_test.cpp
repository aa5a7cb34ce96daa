// GetReplayUri against the recording host: the URI for every protocol, address
// and RTSP configuration, and every way the operation refuses.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fault_kinds.h"
#include "replay_fixture.h"
#include "replay_handlers.h"

using test_host::failure;
using test_host::host;
using test_host::parser_entry;
using test_host::recorded_fault;

namespace replay_test {

// The request a client sends; protocol and stream are plain ints so that a
// row can name values outside the enumerations.
struct request_shape
{
    int protocol = tt__TransportProtocol__RTSP;
    int stream = tt__StreamType__RTP_Unicast;
    // Each number becomes one further record in the chain and one "&tunnel=" parameter in the URI,
    // in the same order. The rows expect 7, which is outside the enumeration, to come out as UDP.
    std::vector<int> tunnels; // the chain behind the requested transport
    // No value leaves RecordingToken null, which is not the same as an empty string. install also
    // names the recording's group after this value, so a row that changes the token still finds
    // its recording.
    std::optional<std::string> token = std::string("Rec7");
    bool with_setup = true;
    bool with_transport = true;
};

// Puts any number into an enumeration field, as a decoder or a C caller may;
// converting such a number to the enumeration would itself be undefined.
template <typename Enum> void store_number(Enum &field, int number)
{
    // The memcpy below writes sizeof(int) bytes into the field. A narrower enumeration would be
    // overrun and a wider one only partly written, so any other size stops the build.
    static_assert(sizeof(Enum) == sizeof(int), "an enumeration field holds an int");
    std::memcpy(&field, &number, sizeof number);
}

// Owns every record of one decoded request.
class replay_uri_request
{
public:
    // The vector gets its full size before any address in it is taken: one record for the
    // requested transport and one per tunnel. Growing it later could move the records and leave
    // Transport and the Tunnel links dangling.
    explicit replay_uri_request(const request_shape &shape)
        : transports_(1 + shape.tunnels.size()), token_(shape.token.value_or(""))
    {
        for (size_t i = 0; i < transports_.size(); ++i) {
            const int protocol = i == 0 ? shape.protocol : shape.tunnels[i - 1];
            store_number(transports_[i].Protocol, protocol);
            // The last record has no successor, so its Tunnel is null and ends the chain; without
            // tunnels that is record 0 itself. With tunnels {HTTP, TCP, 7} there are four records
            // and three links.
            transports_[i].Tunnel = i + 1 < transports_.size() ? &transports_[i + 1] : nullptr;
        }
        store_number(setup_.Stream, shape.stream);
        // Setup and transports are filled in whatever the flags say. A flag only decides whether
        // the pointer to them is set, so the handler meets a null pointer rather than an empty
        // record.
        setup_.Transport = shape.with_transport ? &transports_[0] : nullptr;
        request_.StreamSetup = shape.with_setup ? &setup_ : nullptr;
        // token_ is an empty string when the shape has no token, so the choice has to look at
        // shape.token; testing token_ would turn an empty token into an absent one.
        request_.RecordingToken = shape.token ? token_.data() : nullptr;
    }
    // request_ holds addresses of setup_ and token_ and, through setup_, of transports_. A copy
    // would point into the object it came from and dangle once that is gone.
    replay_uri_request(const replay_uri_request &) = delete;
    replay_uri_request &operator=(const replay_uri_request &) = delete;

    _trp__GetReplayUri *get() { return &request_; }

private:
    std::vector<tt__Transport> transports_;
    std::string token_;
    tt__StreamSetup setup_;
    _trp__GetReplayUri request_;
};

// How install sets up the recordings file. The last two differ in whether the file exists at all,
// yet the same "no recording" fault is expected for both.
enum class recordings_file
{
    with_recording, // the token's group exists, without keys
    without_group,
    missing,
};

// Everything one call meets; the defaults give a working request.
struct scenario
{
    request_shape request;
    bool allow_access = true;
    std::optional<failure> path_failure;
    recordings_file recordings = recordings_file::with_recording;
    std::optional<failure> recording_failure;
    std::optional<std::string> address = std::string("http://192.0.2.10");
    // Without a value install registers no file, and the URI is expected without a port. Port 554
    // is RTSP's default and is left out of the URI as well, but without a warning.
    std::optional<std::vector<parser_entry>> rtsp = std::vector<parser_entry>{{"Network.RTSP", "Port", "554"}};
    // A duration in ISO 8601 form, which the URI carries in seconds: PT30S becomes 30 and PT1H
    // becomes 3600. P1Y is expected to be refused.
    std::optional<std::string> session_timeout = std::string("PT30S");
    // Set beside session_timeout, not instead of it: the stored text stays in place and the read
    // is still expected to fail.
    std::optional<failure> session_timeout_failure;
};

// Turns a scenario into the state of the recording host. It has to run after arrange has changed
// the scenario and before the handler is called, and it relies on the reset in SetUp for whatever
// it does not set itself.
void install(const scenario &s)
{
    test_host::recording_host &h = host();
    h.allow_access = s.allow_access;
    if (s.path_failure) {
        h.recordings_path = std::nullopt;
        h.recordings_path_failure = *s.path_failure;
    }
    // operator[] creates the group just by naming it, and no key is needed for the recording to be
    // found. Without a token there is no name to use, so no recordings file is set up at all.
    if (s.recordings == recordings_file::with_recording && s.request.token)
        h.files[recordings_conf][*s.request.token];
    if (s.recordings == recordings_file::without_group)
        h.files[recordings_conf]["OtherRecording"];
    if (s.recording_failure)
        h.read_failures[recordings_conf] = *s.recording_failure;
    h.device_address = s.address;
    if (s.rtsp)
        h.parser_files[rtsp_conf] = *s.rtsp;
    if (s.session_timeout)
        store_session_timeout(*s.session_timeout);
    if (s.session_timeout_failure)
        h.read_failures[replay_conf] = *s.session_timeout_failure;
}

// Checks on the way that each line is a warning. EXPECT_EQ does not end the test, so the whole
// list is returned for comparison even when a level is wrong.
std::vector<std::string> log_messages()
{
    std::vector<std::string> messages;
    for (const auto &line : host().log) {
        EXPECT_EQ(line.level, G_LOG_LEVEL_WARNING) << line.message;
        messages.push_back(line.message);
    }
    return messages;
}

// Path and query as the default scenario gives them: token Rec7, unicast, 30 seconds. The row
// "rtsp" spells the same text out in full, and rows that expect another value write their own
// query.
const std::string play = "/onvif-media/record/play.zel";
const std::string query = "?onvifreplayid=Rec7&onvifreplayext=1&streamtype=unicast&session_timeout=30";

// ------------------------------------------------------------------ URIs

struct uri_case
{
    std::string name;
    void (*arrange)(scenario &);
    std::string uri;
    std::vector<std::string> log;
};

using replay_uri = replay_handler_table_test<uri_case>;

TEST_P(replay_uri, is_built_from_address_port_and_query)
{
    scenario s;
    GetParam().arrange(s);
    install(s);
    replay_uri_request request(s.request);
    _trp__GetReplayUriResponse response;

    EXPECT_EQ(__trp__GetReplayUri(soap(), request.get(), &response), SOAP_OK);

    // Ends the test on a null Uri, because building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(response.Uri, nullptr);
    EXPECT_EQ(std::string(response.Uri), GetParam().uri);
    EXPECT_TRUE(host().faults.empty());
    EXPECT_EQ(log_messages(), GetParam().log);
    EXPECT_EQ(host().access_checks, std::vector<std::string>{"trp:GetReplayUri"});
    // Only the "rtsp://" form consults the RTSP server's configuration.
    const bool rtsp_form = s.request.protocol != tt__TransportProtocol__HTTP;
    // The load counts even when the file cannot be opened: the row "missing_rtsp_configuration"
    // expects this entry too.
    EXPECT_EQ(host().parser_loads, rtsp_form ? std::vector<std::string>{rtsp_conf} : std::vector<std::string>{});
    // Also holds for rows in which no usable port is found: however the search ends, the parser
    // must be freed.
    EXPECT_EQ(host().parsers_created, host().parsers_freed);
}

// Only HTTP takes the device address whole; the other protocols cut it to its host and add the
// configured RTSP port unless that is 554 or -1. A configuration that cannot be opened, or a port
// that is absent or unreadable, costs only the port and a warning. For "55x4  " the warning shows
// the text without its trailing blanks.
INSTANTIATE_TEST_SUITE_P(
    get_replay_uri, replay_uri,
    ::testing::Values(
        uri_case{"rtsp", [](scenario &) {},
                 "rtsp://192.0.2.10/onvif-media/record/play.zel"
                 "?onvifreplayid=Rec7&onvifreplayext=1&streamtype=unicast&session_timeout=30",
                 {}},
        uri_case{"udp", [](scenario &s) { s.request.protocol = tt__TransportProtocol__UDP; },
                 "rtsp://192.0.2.10" + play + query, {}},
        uri_case{"tcp", [](scenario &s) { s.request.protocol = tt__TransportProtocol__TCP; },
                 "rtsp://192.0.2.10" + play + query, {}},
        uri_case{"http", [](scenario &s) { s.request.protocol = tt__TransportProtocol__HTTP; },
                 "http://192.0.2.10" + play + query, {}},
        uri_case{"http_keeps_the_port",
                 [](scenario &s) {
                     s.request.protocol = tt__TransportProtocol__HTTP;
                     s.address = "https://192.0.2.10:8443";
                 },
                 "https://192.0.2.10:8443" + play + query, {}},
        uri_case{"http_takes_any_address_whole",
                 [](scenario &s) {
                     // This form does not ask for a scheme. The RTSP form does, and the row
                     // "rtsp_address_without_scheme" expects it to refuse such an address.
                     s.request.protocol = tt__TransportProtocol__HTTP;
                     s.address = "192.0.2.10:8080";
                 },
                 "192.0.2.10:8080" + play + query, {}},
        uri_case{"ipv4_port_dropped", [](scenario &s) { s.address = "http://192.0.2.10:8080"; },
                 "rtsp://192.0.2.10" + play + query, {}},
        uri_case{"ipv6_port_dropped", [](scenario &s) { s.address = "http://[2001:db8::1]:8080"; },
                 "rtsp://[2001:db8::1]" + play + query, {}},
        uri_case{"ipv6_without_port", [](scenario &s) { s.address = "http://[2001:db8::1]"; },
                 "rtsp://[2001:db8::1]" + play + query, {}},
        uri_case{"ipv6_with_rtsp_port",
                 [](scenario &s) {
                     // Port 80 belongs to the device address and is dropped; 8554 from the
                     // configuration takes its place after the closing bracket. The colons inside
                     // the brackets must not be taken for the start of a port.
                     s.address = "http://[2001:db8::1]:80";
                     s.rtsp = {{{"Network.RTSP", "Port", "8554"}}};
                 },
                 "rtsp://[2001:db8::1]:8554" + play + query, {}},
        uri_case{"port_minus_one_is_the_default",
                 [](scenario &s) { s.rtsp = {{{"Network.RTSP", "Port", "-1"}}}; },
                 "rtsp://192.0.2.10" + play + query, {}},
        uri_case{"port_555", [](scenario &s) { s.rtsp = {{{"Network.RTSP", "Port", "555"}}}; },
                 "rtsp://192.0.2.10:555" + play + query, {}},
        uri_case{"port_0_is_written", [](scenario &s) { s.rtsp = {{{"Network.RTSP", "Port", "0"}}}; },
                 "rtsp://192.0.2.10:0" + play + query, {}},
        uri_case{"port_with_trailing_blanks", [](scenario &s) { s.rtsp = {{{"Network.RTSP", "Port", "555 \t\n"}}}; },
                 "rtsp://192.0.2.10:555" + play + query, {}},
        uri_case{"port_of_another_group_ignored",
                 [](scenario &s) {
                     s.rtsp = {{{"Network.HTTP", "Port", "8080"}, {"Network.RTSP", "Port", "555"}}};
                 },
                 "rtsp://192.0.2.10:555" + play + query, {}},
        uri_case{"entries_without_group_or_key_ignored",
                 [](scenario &s) {
                     // Three entries to pass over: one without a group, one without a key and one
                     // whose key differs only in case. A wrong match would show in the URI as
                     // 8080, 8081 or 8082.
                     s.rtsp = {{{std::nullopt, "Port", "8080"},
                                {"Network.RTSP", std::nullopt, "8081"},
                                {"Network.RTSP", "port", "8082"},
                                {"Network.RTSP", "Port", "555"}}};
                 },
                 "rtsp://192.0.2.10:555" + play + query, {}},
        uri_case{"first_of_two_ports",
                 [](scenario &s) { s.rtsp = {{{"Network.RTSP", "Port", "555"}, {"Network.RTSP", "Port", "556"}}}; },
                 "rtsp://192.0.2.10:555" + play + query, {}},
        uri_case{"missing_rtsp_configuration", [](scenario &s) { s.rtsp = std::nullopt; },
                 "rtsp://192.0.2.10" + play + query, {"Failed to open file '/etc/rtsp/rtsp.conf'"}},
        uri_case{"no_port_entry",
                 [](scenario &s) { s.rtsp = {{{"Network.RTSP", "Address", "0.0.0.0"}}}; },
                 "rtsp://192.0.2.10" + play + query, {"Failed to find RTSP port in '/etc/rtsp/rtsp.conf'"}},
        uri_case{"unconvertible_port", [](scenario &s) { s.rtsp = {{{"Network.RTSP", "Port", "55x4  "}}}; },
                 "rtsp://192.0.2.10" + play + query,
                 {"Failed to parse RTSP port (55x4) in '/etc/rtsp/rtsp.conf'"}},
        uri_case{"multicast", [](scenario &s) { s.request.stream = tt__StreamType__RTP_Multicast; },
                 "rtsp://192.0.2.10" + play +
                     "?onvifreplayid=Rec7&onvifreplayext=1&streamtype=multicast&session_timeout=30",
                 {}},
        uri_case{"stream_out_of_range", [](scenario &s) { s.request.stream = 5; },
                 "rtsp://192.0.2.10" + play + query, {}},
        uri_case{"one_tunnel",
                 [](scenario &s) {
                     // The requested protocol alone picks the form of the URI. The RTSP behind it
                     // is merely listed as a tunnel, so the address keeps its http scheme and no
                     // RTSP port is looked up.
                     s.request.protocol = tt__TransportProtocol__HTTP;
                     s.request.tunnels = {tt__TransportProtocol__RTSP};
                 },
                 "http://192.0.2.10" + play + query + "&tunnel=RTSP", {}},
        uri_case{"three_tunnels_in_chain_order",
                 [](scenario &s) { s.request.tunnels = {tt__TransportProtocol__HTTP, tt__TransportProtocol__TCP, 7}; },
                 "rtsp://192.0.2.10" + play + query + "&tunnel=HTTP&tunnel=TCP&tunnel=UDP", {}},
        uri_case{"udp_tunnel", [](scenario &s) { s.request.tunnels = {tt__TransportProtocol__UDP}; },
                 "rtsp://192.0.2.10" + play + query + "&tunnel=UDP", {}},
        uri_case{"token_unescaped", [](scenario &s) { s.request.token = "Rec 7&a=b"; },
                 "rtsp://192.0.2.10" + play +
                     "?onvifreplayid=Rec 7&a=b&onvifreplayext=1&streamtype=unicast&session_timeout=30",
                 {}},
        uri_case{"session_timeout_of_an_hour", [](scenario &s) { s.session_timeout = "PT1H"; },
                 "rtsp://192.0.2.10" + play +
                     "?onvifreplayid=Rec7&onvifreplayext=1&streamtype=unicast&session_timeout=3600",
                 {}}),
    row_name());

// The device address is cut in the host's own copy, and the search for the
// port stops at the first match.
TEST_F(replay_handler_test, cuts_the_address_in_place_and_stops_at_the_first_port)
{
    scenario s;
    s.address = "http://[2001:db8::1]:8080";
    // The first entry already matches, so just one of the three may be fetched. A search that went
    // on would raise the fetch count and, at the second entry, could convert 556 as well.
    s.rtsp = {{{"Network.RTSP", "Port", "555"}, {"Network.RTSP", "Port", "556"}, {"Other", "Key", "x"}}};
    install(s);
    replay_uri_request request(s.request);
    _trp__GetReplayUriResponse response;

    ASSERT_EQ(__trp__GetReplayUri(soap(), request.get(), &response), SOAP_OK);

    // This is the text the host handed out. After the call it ends before ":8080", so the handler
    // shortened that buffer and not a copy of its own.
    EXPECT_STREQ(host().device_address_given, "http://[2001:db8::1]");
    EXPECT_EQ(host().parser_entries_fetched, 1);
    EXPECT_EQ(host().gint_conversions, std::vector<std::string>{"555"});
    EXPECT_EQ(host().parsers_created, 1);
    EXPECT_EQ(host().parsers_freed, 1);
}

// ------------------------------------------------------------------ refusals

// How far the operation got: which of its sources it consulted.
struct consulted
{
    // The counts stand in the order in which the operation turns to its sources, so a refusal
    // leaves zeros after the step that failed. The HTTP form skips the RTSP load and still reads
    // replay.conf, which gives {1, 1, 1, 0, 1}.
    int path_lookups;
    size_t recording_reads;
    int address_lookups;
    size_t rtsp_loads;
    size_t replay_reads;
};

struct refusal_case
{
    std::string name;
    void (*arrange)(scenario &);
    // std::nullopt as the text means that the fault was given none, as when a source fails without
    // reporting an error.
    recorded_fault fault;
    // A fault is written as its builder and number, so "fault generic 15" is
    // GENERIC_FAULT_LOOKUP_FAILED; a log line is its message behind "log ".
    std::vector<std::string> events; // faults and log lines, in order
    consulted reached;
};

using replay_uri_refused = replay_handler_table_test<refusal_case>;

TEST_P(replay_uri_refused, records_one_fault_and_leaves_the_response)
{
    scenario s;
    GetParam().arrange(s);
    install(s);
    replay_uri_request request(s.request);
    _trp__GetReplayUriResponse response;
    // A marker for the response: Uri is compared with it as a pointer, so the test notices a
    // handler that stores anything else there, a null pointer included.
    char untouched[] = "untouched";
    response.Uri = untouched;

    EXPECT_EQ(__trp__GetReplayUri(soap(), request.get(), &response), SOAP_FAULT);

    EXPECT_EQ(response.Uri, untouched);
    EXPECT_EQ(host().faults, std::vector<recorded_fault>{GetParam().fault});
    EXPECT_EQ(host().events, GetParam().events);
    for (const auto &line : host().log)
        EXPECT_EQ(line.level, G_LOG_LEVEL_WARNING) << line.message;
    EXPECT_EQ(host().access_checks, std::vector<std::string>{"trp:GetReplayUri"});
    const consulted &reached = GetParam().reached;
    EXPECT_EQ(host().recordings_path_calls, reached.path_lookups);
    EXPECT_EQ(reads_of(recordings_conf), reached.recording_reads);
    EXPECT_EQ(host().device_address_calls, reached.address_lookups);
    EXPECT_EQ(host().parser_loads.size(), reached.rtsp_loads);
    EXPECT_EQ(reads_of(replay_conf), reached.replay_reads);
    EXPECT_EQ(host().parsers_created, host().parsers_freed);
    EXPECT_TRUE(host().writes.empty());
}

// Written as it appears in events, with the "log " prefix that the messages in log do not have.
const char unsupported_line[] = "log Requested protocol is not supported";

// A protocol is refused only after the device address has been found, and a request without setup
// or transport ends at the same point. Without a token the path is still looked up, but the file
// is not read. If the session timeout cannot be read, the fault carries the error's text; if it
// cannot be parsed, the fault has no text and the log line quotes the value.
INSTANTIATE_TEST_SUITE_P(
    get_replay_uri, replay_uri_refused,
    ::testing::Values(
        refusal_case{"access_refused", [](scenario &s) { s.allow_access = false; },
                     {"generic", GENERIC_FAULT_ACCESS_DENIED, std::nullopt},
                     {"fault generic 13"},
                     {0, 0, 0, 0, 0}},
        // The one place where the log line comes first.
        refusal_case{"no_recordings_path", [](scenario &s) { s.path_failure = failure{true, 5, "no recordings"}; },
                     {"generic", GENERIC_FAULT_LOOKUP_FAILED, "no recordings"},
                     {"log Failed to get ONVIF recording configuration file path. no recordings", "fault generic 15"},
                     {1, 0, 0, 0, 0}},
        refusal_case{"no_recordings_path_without_error",
                     [](scenario &s) { s.path_failure = failure{false, 0, ""}; },
                     {"generic", GENERIC_FAULT_LOOKUP_FAILED, std::nullopt},
                     {"log Failed to get ONVIF recording configuration file path. ", "fault generic 15"},
                     {1, 0, 0, 0, 0}},
        refusal_case{"no_such_group", [](scenario &s) { s.recordings = recordings_file::without_group; },
                     {"replay", REPLAY_FAULT_NO_RECORDING, std::nullopt},
                     {"fault replay 1"},
                     {1, 1, 0, 0, 0}},
        refusal_case{"no_recordings_file", [](scenario &s) { s.recordings = recordings_file::missing; },
                     {"replay", REPLAY_FAULT_NO_RECORDING, std::nullopt},
                     {"fault replay 1"},
                     {1, 1, 0, 0, 0}},
        // Codes 1 and 3 of any domain mean no recording.
        refusal_case{"code_3_of_another_domain",
                     [](scenario &s) { s.recording_failure = failure{true, 3, "gone"}; },
                     {"replay", REPLAY_FAULT_NO_RECORDING, std::nullopt},
                     {"fault replay 1"},
                     {1, 1, 0, 0, 0}},
        refusal_case{"code_2", [](scenario &s) { s.recording_failure = failure{true, 2, "no such key"}; },
                     {"generic", GENERIC_FAULT_LOOKUP_FAILED, "no such key"},
                     {"fault generic 15", "log Failed to find recording 'Rec7'. no such key"},
                     {1, 1, 0, 0, 0}},
        refusal_case{"code_5", [](scenario &s) { s.recording_failure = failure{true, 5, "not a key-file"}; },
                     {"generic", GENERIC_FAULT_LOOKUP_FAILED, "not a key-file"},
                     {"fault generic 15", "log Failed to find recording 'Rec7'. not a key-file"},
                     {1, 1, 0, 0, 0}},
        refusal_case{"recording_lookup_without_error",
                     [](scenario &s) { s.recording_failure = failure{false, 0, ""}; },
                     {"generic", GENERIC_FAULT_LOOKUP_FAILED, std::nullopt},
                     {"fault generic 15", "log Failed to find recording 'Rec7'. "},
                     {1, 1, 0, 0, 0}},
        refusal_case{"no_device_address", [](scenario &s) { s.address = std::nullopt; },
                     {"generic", GENERIC_FAULT_LOOKUP_FAILED, "Could not retrieve the address of the device"},
                     {"fault generic 15", "log Failed to retrieve device address"},
                     {1, 1, 1, 0, 0}},
        refusal_case{"protocol_4", [](scenario &s) { s.request.protocol = 4; },
                     {"replay", REPLAY_FAULT_UNSUPPORTED_PROTOCOL, std::nullopt},
                     {"fault replay 2", unsupported_line},
                     {1, 1, 1, 0, 0}},
        refusal_case{"negative_protocol", [](scenario &s) { s.request.protocol = -1; },
                     {"replay", REPLAY_FAULT_UNSUPPORTED_PROTOCOL, std::nullopt},
                     {"fault replay 2", unsupported_line},
                     {1, 1, 1, 0, 0}},
        refusal_case{"rtsp_address_without_scheme", [](scenario &s) { s.address = "192.0.2.10:80"; },
                     {"replay", REPLAY_FAULT_UNSUPPORTED_PROTOCOL, std::nullopt},
                     {"fault replay 2", unsupported_line},
                     {1, 1, 1, 0, 0}},
        refusal_case{"no_session_timeout",
                     [](scenario &s) { s.session_timeout_failure = failure{true, 3, "no replay.conf"}; },
                     {"generic", GENERIC_FAULT_STORAGE_FAILED, "no replay.conf"},
                     {"fault generic 18", "log Failed to retrieve the device session timeout"},
                     {1, 1, 1, 1, 1}},
        refusal_case{"session_timeout_in_years", [](scenario &s) { s.session_timeout = "P1Y"; },
                     {"generic", GENERIC_FAULT_STORAGE_FAILED, std::nullopt},
                     {"fault generic 18", "log Failed to parse the device session timeout: P1Y"},
                     {1, 1, 1, 1, 1}},
        refusal_case{"session_timeout_garbage", [](scenario &s) { s.session_timeout = "garbage"; },
                     {"generic", GENERIC_FAULT_STORAGE_FAILED, std::nullopt},
                     {"fault generic 18", "log Failed to parse the device session timeout: garbage"},
                     {1, 1, 1, 1, 1}},
        refusal_case{"http_session_timeout_garbage",
                     [](scenario &s) {
                         // The HTTP form carries the session timeout in its query too, so a bad
                         // value refuses it just as it refuses the RTSP form.
                         s.request.protocol = tt__TransportProtocol__HTTP;
                         s.session_timeout = "garbage";
                     },
                     {"generic", GENERIC_FAULT_STORAGE_FAILED, std::nullopt},
                     {"fault generic 18", "log Failed to parse the device session timeout: garbage"},
                     {1, 1, 1, 0, 1}},
        refusal_case{"without_stream_setup", [](scenario &s) { s.request.with_setup = false; },
                     {"replay", REPLAY_FAULT_UNSUPPORTED_PROTOCOL, std::nullopt},
                     {"fault replay 2", unsupported_line},
                     {1, 1, 1, 0, 0}},
        refusal_case{"without_transport", [](scenario &s) { s.request.with_transport = false; },
                     {"replay", REPLAY_FAULT_UNSUPPORTED_PROTOCOL, std::nullopt},
                     {"fault replay 2", unsupported_line},
                     {1, 1, 1, 0, 0}},
        refusal_case{"without_recording_token", [](scenario &s) { s.request.token = std::nullopt; },
                     {"replay", REPLAY_FAULT_NO_RECORDING, std::nullopt},
                     {"fault replay 1"},
                     {1, 0, 0, 0, 0}}),
    row_name());

} // namespace replay_test
