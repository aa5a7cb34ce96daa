// The fakes of the host and device functions, recording into host().
#include "recording_host.h"

#include <stdarg.h>

#include <limits>
#include <memory>
#include <sstream>

#include "param_file.h"
#include "soap_faults.h"
#include "std2parser.h"
#include "xsoap.h"

namespace test_host {

namespace {

// The plug-in's constructor calls wsd_services_register_init while the
// program's own dynamic initialisation may not have run yet. A function-local
// static is constructed on its first use, whenever that is, so the recording
// made at load is never overwritten by a later initialiser.
recording_host &instance()
{
    // The initialisation of a function-local static is also thread-safe in C++11 and later, so a
    // first use from two threads still builds a single host. Code in this file reaches it by
    // calling instance(), not through a namespace-scope object.
    static recording_host the_host;
    return the_host;
}

// Stands in for NULL arguments when a call is recorded, since building a std::string from a null
// pointer is undefined. A real argument spelled "(null)" gives the same record.
std::string text_or_null(const char *text)
{
    return text ? std::string(text) : std::string("(null)");
}

void record_event(std::string event)
{
    instance().events.push_back(std::move(event));
}

// Applies a scripted failure to the caller's GError. g_set_error_literal copies the message and
// does nothing when error is NULL, so callers that pass no GError still work. With with_error
// false, *error stays as it was and the caller has only the return value to go by.
void set_failure(GError **error, const failure &how)
{
    if (how.with_error)
        g_set_error_literal(error, test_host_error_quark(), how.code, how.message.c_str());
}

// Takes only lines without a domain into the recording. Lines with one, such as GLib's own
// warnings, go straight to g_log_default_handler, which prints them and does not come back through
// this handler.
void log_recorder(const gchar *log_domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    if (log_domain)
    {
        g_log_default_handler(log_domain, level, message, nullptr);
        return;
    }
    const std::string text = text_or_null(message);
    instance().log.push_back({level, text});
    record_event("log " + text);
}

// Shared by both fault builders. It copies the text, because the caller's string may not outlive
// the request, and logs an event such as "fault generic 15" so that faults and log lines can be
// compared in order. It sets soap->error and returns SOAP_FAULT, as a failing gSOAP handler would,
// but builds no fault structure in the context.
int record_fault(struct soap *soap, const char *builder, int kind, const char *text)
{
    std::optional<std::string> copy;
    if (text)
        copy = std::string(text);
    instance().faults.push_back({builder, kind, copy});
    record_event(std::string("fault ") + builder + " " + std::to_string(kind));
    if (soap)
        soap->error = SOAP_FAULT;
    return SOAP_FAULT;
}

// The key triples of a parameter-file call, as far as they could be read.
struct key_triple
{
    std::string key;
    void *target; // reads: the gchar ** receiving the value; writes: the value
};

// Reads triples until the NULL key. false when a triple names a type other
// than G_TYPE_STRING: its third argument cannot be taken off the list then.
bool read_triples(va_list arguments, std::vector<key_triple> &triples, std::string &bad_key)
{
    for (;;)
    {
        const char *key = va_arg(arguments, const char *);
        if (!key)
            return true;
        // The type comes before the pointer in each triple and must be taken off even when it is
        // refused. Callers have to pass a real GType and end the list with a null pointer, since
        // va_arg cannot check either.
        GType type = va_arg(arguments, GType);
        if (type != G_TYPE_STRING)
        {
            bad_key = key;
            return false;
        }
        triples.push_back({key, va_arg(arguments, void *)});
    }
}

void set_param_error(GError **error, ParamFileError code, const std::string &message)
{
    g_set_error_literal(error, PARAM_FILE_ERROR, code, message.c_str());
}

// Records a parameter-file call in calls and checks its arguments as the
// library does. false, with *error set, when they cannot be used.
bool take_param_call(GError **error, const gchar *path, const gchar *group, va_list arguments, bool writing,
                     std::vector<key_triple> &triples, std::vector<param_call> &calls)
{
    std::string bad_key;
    const bool well_typed = read_triples(arguments, triples, bad_key);

    param_call call{text_or_null(path), text_or_null(group), {}};
    for (const auto &triple : triples)
        call.keys.emplace_back(triple.key,
                               writing ? text_or_null(static_cast<const char *>(triple.target)) : std::string());
    // Recorded before the checks below, so a refused call still shows in reads or writes. It then
    // holds the triples read up to the first one of a wrong type, and "(null)" for a missing path
    // or group.
    calls.push_back(call);

    if (!well_typed)
    {
        set_param_error(error, PARAM_FILE_ERROR_UNSUPPORTED_TYPE, "unsupported type for key " + bad_key);
        return false;
    }
    // The fakes look up path and group in maps keyed by std::string right after this, so neither
    // may be NULL once this function returns true.
    if (!path || !group)
    {
        set_param_error(error, PARAM_FILE_ERROR_INVALID, "NULL path or group");
        return false;
    }
    for (const auto &triple : triples)
        if (!triple.target)
        {
            set_param_error(error, PARAM_FILE_ERROR_INVALID,
                            std::string(writing ? "NULL value for key " : "NULL receiving address for key ") +
                                triple.key);
            return false;
        }
    return true;
}

} // namespace

recording_host &host()
{
    return instance();
}

// Assigning a fresh recording_host clears each script and record at once, so a new field needs no
// line here unless it must survive. The callback and the call count are saved because the plug-in
// registers at load and would not do so again for the next test. The registrations vector is
// cleared.
void reset()
{
    recording_host &current = instance();
    const wsd_services_register_callback callback = current.register_callback;
    const int init_calls = current.register_init_calls;
    current = recording_host{};
    current.register_callback = callback;
    current.register_init_calls = init_calls;
}

GQuark test_host_error_quark(void)
{
    return g_quark_from_static_string("test-host-error-quark");
}

void capture_log()
{
    g_log_set_default_handler(log_recorder, nullptr);
}

soap_context::soap_context()
{
    soap_init(&soap);
}

soap_context::~soap_context()
{
    // The order matters: soap_destroy deletes the managed C++ objects, soap_end then frees the
    // soap_malloc memory they may refer to, and soap_done finally closes down the context itself.
    soap_destroy(&soap);
    soap_end(&soap);
    soap_done(&soap);
}

size_t soap_context::allocations() const
{
    // soap_malloc links each block through a pointer stored right after the
    // block's data; soap->alist points at the newest such link.
    size_t count = 0;
    for (const void *link = soap.alist; link; link = *static_cast<void *const *>(link))
        ++count;
    return count;
}

bool soap_context::owns(const void *memory) const
{
    // Each link is followed by the block's padded size; the block ends where
    // its link begins.
    for (const char *link = static_cast<const char *>(soap.alist); link; link = *reinterpret_cast<char *const *>(link))
    {
        // With 8-byte pointers, a block at 0x1000 with a padded size of 16 has its link at 0x1010
        // and its size at 0x1018, and 0x1010 - 16 leads back to 0x1000.
        const size_t size = *reinterpret_cast<const size_t *>(link + sizeof(void *));
        // Only the start of a block matches; a pointer into its middle is reported as not owned.
        if (link - size == memory)
            return true;
    }
    return false;
}

// The serialize function runs before put because gSOAP marks the pointers it will write in that
// pass. A failure in sending gives an empty string, which a test sees as missing XML.
std::string serialize_element(const void *record, wsd_soap_serialize_function serialize, wsd_soap_put_function put,
                              const char *tag)
{
    soap_context context;
    std::ostringstream out;
    context.soap.os = &out;
    if (soap_begin_send(&context.soap) != SOAP_OK)
        return std::string();
    serialize(&context.soap, record);
    if (put(&context.soap, record, tag, "") != SOAP_OK || soap_end_send(&context.soap) != SOAP_OK)
        return std::string();
    context.soap.os = nullptr;
    return out.str();
}

} // namespace test_host

using test_host::instance;

// ---------------------------------------------------------------- web-services host

extern "C" {

// Only stores the callback; a test runs it later through host().register_callback. The count lets
// a test see whether the plug-in registered more than once.
int wsd_services_register_init(wsd_services_register_callback callback)
{
    instance().register_callback = callback;
    ++instance().register_init_calls;
    return 1;
}

int wsd_services_register_service(const char *service_namespace, const char *endpoint_path,
                                  const char *second_endpoint_path, wsd_capabilities_serializer serializer,
                                  int version_major, int version_minor, const char *service_config_file)
{
    using test_host::text_or_null;
    instance().registrations.push_back({text_or_null(service_namespace), text_or_null(endpoint_path),
                                        text_or_null(second_endpoint_path), serializer, version_major,
                                        version_minor, text_or_null(service_config_file), service_namespace});
    return instance().register_result;
}

// The call is recorded with its XML even when serialize_fails makes the answer NULL. If the
// record, a function or the element name is missing, the XML stays empty and the answer is an
// empty string, not NULL. The text returned is a g_strdup copy for the caller to release with
// g_free.
gchar *wsd_serialize_capabilities(const char *prefix, const char *service_namespace, const void *record,
                                  const char *element_name, wsd_soap_serialize_function serialize,
                                  wsd_soap_put_function put)
{
    using test_host::text_or_null;
    test_host::recording_host::serialize_call call{text_or_null(prefix), text_or_null(service_namespace),
                                                   text_or_null(element_name), service_namespace, record,
                                                   serialize, put, std::string()};
    // The record belongs to the caller's context, which ends right after this
    // call: serialise it now.
    if (record && serialize && put && element_name)
        call.xml = test_host::serialize_element(record, serialize, put, element_name);
    instance().serialize_calls.push_back(call);
    if (instance().serialize_fails)
        return nullptr;
    return g_strdup(call.xml.c_str());
}

int wssecurity_uh_allowed_access(struct soap *, const char *action)
{
    instance().access_checks.push_back(test_host::text_or_null(action));
    return instance().allow_access ? 1 : 0;
}

int soap_fault_generic(struct soap *soap, int kind, const char *detail)
{
    return test_host::record_fault(soap, "generic", kind, detail);
}

int soap_fault_replay_service(struct soap *soap, int kind, const char *message)
{
    return test_host::record_fault(soap, "replay", kind, message);
}

// The address kept in device_address_given belongs to the request's context, so a test may read it
// only while that context is alive. It becomes NULL again on a call for which no address is
// scripted.
char *wsd_get_wsscheme_addr_userdata(struct soap *soap)
{
    test_host::recording_host &current = instance();
    ++current.device_address_calls;
    current.device_address_given =
        current.device_address ? xsoap_strdup(soap, current.device_address->c_str()) : nullptr;
    return current.device_address_given;
}

// On failure *path is left untouched; on success the caller owns the copy and releases it with
// g_free.
int wsd_util_get_onvif_recordings_config_file_path(gchar **path, GError **error)
{
    test_host::recording_host &current = instance();
    ++current.recordings_path_calls;
    if (!current.recordings_path)
    {
        test_host::set_failure(error, current.recordings_path_failure);
        return 0;
    }
    *path = g_strdup(current.recordings_path->c_str());
    return 1;
}

// ---------------------------------------------------------------- parameter-file library

GQuark param_file_error_quark(void)
{
    return g_quark_from_static_string("param-file-error-quark");
}

// The checks run in a fixed order: unusable arguments first, then read_failures, then
// reads_without_value, and only then files. A path listed in both scripts therefore fails, and a
// scripted path needs no entry in files.
gboolean param_file_get_key_value_pairs_from_group(GError **error, const gchar *path, const gchar *group, ...)
{
    using test_host::set_param_error;
    test_host::recording_host &current = instance();

    std::vector<test_host::key_triple> triples;
    va_list arguments;
    va_start(arguments, group);
    const bool usable = test_host::take_param_call(error, path, group, arguments, false, triples, current.reads);
    va_end(arguments);
    if (!usable)
        return FALSE;
    if (auto scripted = current.read_failures.find(path); scripted != current.read_failures.end())
    {
        test_host::set_failure(error, scripted->second);
        return FALSE;
    }
    if (current.reads_without_value.count(path))
    {
        for (const auto &triple : triples)
            *static_cast<gchar **>(triple.target) = nullptr;
        return TRUE;
    }

    auto file = current.files.find(path);
    if (file == current.files.end())
    {
        set_param_error(error, PARAM_FILE_ERROR_FILE_NOT_FOUND, std::string("file ") + path + " not found");
        return FALSE;
    }
    auto keys = file->second.find(group);
    if (keys == file->second.end())
    {
        set_param_error(error, PARAM_FILE_ERROR_GROUP_NOT_FOUND,
                        std::string("group ") + group + " not found in " + path);
        return FALSE;
    }
    // Every key is looked up before any value is handed out, so a failed
    // read leaves nothing to free.
    for (const auto &triple : triples)
        if (!keys->second.count(triple.key))
        {
            set_param_error(error, PARAM_FILE_ERROR_KEY_NOT_FOUND,
                            "key " + triple.key + " not found in group " + group + " of " + path);
            return FALSE;
        }
    // Each receiving variable gets its own copy, even when a key is asked for twice, and the
    // caller frees each one with g_free.
    for (const auto &triple : triples)
        *static_cast<gchar **>(triple.target) = g_strdup(keys->second.at(triple.key).c_str());
    return TRUE;
}

// A scripted failure returns before files is touched, so a later read still sees the old values.
gboolean param_file_set_group_name_and_key_value_pairs(GError **error, const gchar *path, const gchar *group, ...)
{
    using test_host::set_param_error;
    test_host::recording_host &current = instance();

    std::vector<test_host::key_triple> triples;
    va_list arguments;
    va_start(arguments, group);
    const bool usable = test_host::take_param_call(error, path, group, arguments, true, triples, current.writes);
    va_end(arguments);
    if (!usable)
        return FALSE;
    if (auto scripted = current.write_failures.find(path); scripted != current.write_failures.end())
    {
        test_host::set_failure(error, scripted->second);
        return FALSE;
    }
    // Creates the path and the group when they are absent. Keys not named in the call keep their
    // values, so a write merges into the group instead of replacing it.
    auto &keys = current.files[path][group];
    for (const auto &triple : triples)
        keys[triple.key] = static_cast<const char *>(triple.target);
    return TRUE;
}

// ---------------------------------------------------------------- configuration parser

struct std2parser
{
    // Owned texts, freed with the parser.
    struct entry_deleter
    {
        // The texts come from g_strdup and the entry from new, so each is released by its own
        // counterpart. g_free accepts the NULL that stands for an absent text.
        void operator()(std2parser_cfg *entry) const
        {
            g_free(entry->group);
            g_free(entry->key);
            g_free(entry->value);
            delete entry;
        }
    };
    std::vector<std::unique_ptr<std2parser_cfg, entry_deleter>> entries;
    // Index of the entry to hand out next; it equals entries.size() once all have been served.
    size_t next = 0;
};

std2parser *std2parser_new(void)
{
    ++instance().parsers_created;
    return new std2parser;
}

// The old entries go before the path is looked up, so a failed load leaves the parser empty, and
// entries fetched earlier become invalid either way. A file scripted with no entries loads
// successfully and yields NULL at the first fetch.
int std2parser_load_cfg(std2parser *parser, const char *path)
{
    test_host::recording_host &current = instance();
    current.parser_loads.push_back(test_host::text_or_null(path));
    parser->entries.clear();
    parser->next = 0;
    if (!path)
        return 0;
    auto file = current.parser_files.find(path);
    if (file == current.parser_files.end())
        return 0;
    auto copy = [](const std::optional<std::string> &text) { return text ? g_strdup(text->c_str()) : nullptr; };
    for (const auto &entry : file->second)
        parser->entries.emplace_back(new std2parser_cfg{copy(entry.group), copy(entry.key), copy(entry.value)});
    return 1;
}

// The entry stays owned by the parser and is valid until the next load or the free. The final NULL
// is not counted as a fetched entry.
std2parser_cfg *std2parser_get_next_cfg(std2parser *parser)
{
    if (parser->next >= parser->entries.size())
        return nullptr;
    ++instance().parser_entries_fetched;
    return parser->entries[parser->next++].get();
}

// NULL is accepted and not counted, so parsers_created and parsers_freed match exactly when each
// parser was released.
void std2parser_free(std2parser *parser)
{
    if (!parser)
        return;
    ++instance().parsers_freed;
    delete parser;
}

// Failure is assumed from the start and cleared only after the whole text has been accepted. Each
// failure returns 0, so only *failed tells "abc" from "0". Blanks, a lone sign and trailing text
// are refused; "+7" and "007" both give 7.
gint string_to_gint(const gchar *text, gint *failed)
{
    instance().gint_conversions.push_back(test_host::text_or_null(text));
    gint dummy;
    gint *result_failed = failed ? failed : &dummy;
    *result_failed = 1;
    if (!text)
        return 0;

    const char *digit = text;
    const bool negative = *digit == '-';
    if (*digit == '-' || *digit == '+')
        ++digit;
    if (!*digit)
        return 0;
    // Accumulate the magnitude; one beyond G_MAXINT is the magnitude of G_MININT.
    const gint64 limit = negative ? -static_cast<gint64>(G_MININT) : static_cast<gint64>(G_MAXINT);
    gint64 magnitude = 0;
    for (; *digit; ++digit)
    {
        if (*digit < '0' || *digit > '9')
            return 0;
        magnitude = magnitude * 10 + (*digit - '0');
        // Checking after each digit keeps the magnitude at or below the limit before the next
        // multiplication, so the 64-bit value cannot overflow however long the text is.
        // "2147483648" stops here, as its limit is 2147483647, while "-2147483648" passes.
        if (magnitude > limit)
            return 0;
    }
    *result_failed = 0;
    // The sign is applied in 64 bits, where 2147483648 can be held, and the result is narrowed
    // afterwards.
    return static_cast<gint>(negative ? -magnitude : magnitude);
}

} // extern "C"
