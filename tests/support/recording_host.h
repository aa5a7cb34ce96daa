// The recording test host: fakes of every host and device function the
// plug-in calls (web-services host, parameter-file library, configuration
// parser), linked into the plug-in's unit-test programs. Each fake records what
// it was called with and answers as the test scripted it. Test programs that
// use it export their symbols (ENABLE_EXPORTS) so that the plug-in, linked as a
// shared library, resolves its undefined references to these fakes.
//
// The xsoap_* helpers and gSOAP itself are not faked: the handlers run against
// a real struct soap from the SOAP support library.
#pragma once

#include <glib.h>

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "soapH.h"
#include "wsd_host.h"

namespace test_host {

// One fault recorded through soap_fault_generic or soap_fault_replay_service.
struct recorded_fault
{
    std::string builder;             // "generic" or "replay"
    int kind;                        // the fault kind passed
    std::optional<std::string> text; // the detail or message; nullopt for NULL
    bool operator==(const recorded_fault &other) const
    {
        return builder == other.builder && kind == other.kind && text == other.text;
    }
};

// Lets a failed expectation show the fault rather than its bytes.
inline void PrintTo(const recorded_fault &fault, std::ostream *out)
{
    *out << "{" << fault.builder << ", " << fault.kind << ", " << (fault.text ? "\"" + *fault.text + "\"" : "NULL")
         << "}";
}

// One g_log line with no domain, as the plug-in wrote it.
struct log_line
{
    GLogLevelFlags level;
    std::string message;
};

// How a scripted library call fails.
struct failure
{
    bool with_error = true; // false: fail and leave the GError NULL
    int code = 0;           // GError code (domain: test_host_error_quark())
    std::string message;
};

// One call of a parameter-file function.
struct param_call
{
    std::string path;
    std::string group;
    std::vector<std::pair<std::string, std::string>> keys; // key and, for writes, the value
};

// One entry served by the fake configuration parser; nullopt is a NULL text.
struct parser_entry
{
    std::optional<std::string> group;
    std::optional<std::string> key;
    std::optional<std::string> value;
};

struct recording_host
{
    // --- access check (wssecurity_uh_allowed_access)
    bool allow_access = true;
    std::vector<std::string> access_checks; // actions asked for, in order

    // --- faults
    std::vector<recorded_fault> faults;

    // --- device address (wsd_get_wsscheme_addr_userdata): nullopt answers NULL.
    // The fake hands out a writable copy allocated in the request's context and
    // keeps its address in device_address_given, so a test can see the cut.
    std::optional<std::string> device_address = std::string("http://192.0.2.10");
    char *device_address_given = nullptr;
    int device_address_calls = 0;

    // --- recordings configuration path (wsd_util_get_onvif_recordings_config_file_path)
    std::optional<std::string> recordings_path = std::string("/etc/ws/onvif/recordings.conf");
    failure recordings_path_failure; // used when recordings_path is nullopt
    int recordings_path_calls = 0;

    // --- parameter-file library
    // Files served to reads: path -> group -> key -> value. A read of a path
    // that is absent fails with code 3, of an absent group with code 1, of an
    // absent key with code 2 (domain PARAM_FILE_ERROR), each with a message
    // that names it; a failed read leaves the receiving variables as they were.
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> files;
    std::map<std::string, failure> read_failures;  // path -> every read of it fails so
    std::set<std::string> reads_without_value;     // paths whose reads succeed but give NULL values
    std::map<std::string, failure> write_failures; // path -> every write of it fails so
    std::vector<param_call> reads;
    std::vector<param_call> writes; // a write that succeeds also updates files

    // --- configuration parser: path -> entries; an absent path does not load
    std::map<std::string, std::vector<parser_entry>> parser_files;
    std::vector<std::string> parser_loads; // paths passed to std2parser_load_cfg
    int parsers_created = 0;
    int parsers_freed = 0;
    int parser_entries_fetched = 0;
    std::vector<std::string> gint_conversions; // texts passed to string_to_gint

    // --- log lines written with g_log (no domain)
    std::vector<log_line> log;

    // Faults and log lines in the order they happened: "fault generic 15",
    // "fault replay 1", "log <message>".
    std::vector<std::string> events;

    // --- service registration and capability serialisation
    wsd_services_register_callback register_callback = nullptr; // set at plug-in load
    int register_init_calls = 0;
    struct registration
    {
        std::string service_namespace, endpoint_path, second_endpoint_path;
        wsd_capabilities_serializer serializer;
        int version_major, version_minor;
        std::string service_config_file;
        const char *namespace_pointer; // to check the serialiser passes the same constant
    };
    std::vector<registration> registrations;
    int register_result = 1; // what wsd_services_register_service returns

    struct serialize_call
    {
        std::string prefix, service_namespace, element_name;
        const char *namespace_pointer;
        const void *record;
        wsd_soap_serialize_function serialize;
        wsd_soap_put_function put;
        std::string xml; // the record serialised by serialize/put during the call
    };
    std::vector<serialize_call> serialize_calls;
    bool serialize_fails = false; // answer NULL instead of a text
};

// The one host of the test program. reset() puts every field back to its
// default; the registration fields recorded at load survive a reset.
recording_host &host();
void reset();

GQuark test_host_error_quark(void);

// Installs a g_log default handler that appends to host().log; reset() keeps it.
void capture_log();

// A SOAP context like the host's, with the process's namespace table; freed by
// the destructor (soap_destroy, soap_end, soap_done).
struct soap_context
{
    soap_context();
    ~soap_context();
    soap_context(const soap_context &) = delete;
    soap_context &operator=(const soap_context &) = delete;
    struct soap soap;
    // The number of allocations currently owned by the context.
    size_t allocations() const;
    // Whether memory is a block allocated in the context (soap_malloc and
    // everything built on it) and not yet freed.
    bool owns(const void *memory) const;
};

// Serialises a record with gSOAP's generated functions as the element tag,
// in a context of its own, and returns the XML text.
std::string serialize_element(const void *record, wsd_soap_serialize_function serialize, wsd_soap_put_function put,
                              const char *tag);

} // namespace test_host
