// SetScopes, AddScopes and RemoveScopes: the configurable scopes, kept in the
// device's settings; the fixed ones are the device information's and stay.
// Each change is announced with a Hello.
#include <string.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device_operations.h"
#include "device_scopes.h"
#include "device_settings.h"
#include "host_faults.h"
#include "soap_new.h"
#include "storage_fault.h"

namespace {

// A read, change and write at a time.
std::mutex &changing()
{
    // Allocated once and never deleted, so no destructor runs at exit while another thread may
    // still hold the lock.
    static auto *lock = new std::mutex;
    return *lock;
}

// Answers both a request that is over the limit by itself and a result that goes over it once the
// new scopes are added.
int too_many_scopes(struct soap *soap)
{
    return soap_fault_coded(soap, false, "ter:Action", "ter:TooManyScopes",
                            "The requested scope list exceeds the supported number of scopes.");
}

// A URI as RFC 3986 begins one (a scheme, then ':'), without the blanks that
// separate the kept scopes or anything else that needs escaping in one.
bool is_scope(const char *text)
{
    // An empty string fails here too, since its terminator is no letter. A length of 256 passes,
    // 257 does not.
    if (text == nullptr || !g_ascii_isalpha(text[0]) || strlen(text) > scope_length_max)
        return false;
    const char *end = text;
    while (g_ascii_isalnum(*end) || *end == '+' || *end == '-' || *end == '.')
        end++;
    // For urn:a the scan stops at the colon and goes on; for front_door it stops at the underscore
    // and the text is refused.
    if (*end != ':')
        return false;
    // Up to 0x20 are the control characters and the blank, from 0x7f on DEL and the bytes outside
    // ASCII. The cast makes bytes from 0x80 up compare as 128 to 255.
    for (const char *c = text; *c; c++)
        if (static_cast<unsigned char>(*c) <= 0x20 || static_cast<unsigned char>(*c) >= 0x7f)
            return false;
    return true;
}

// The request's scopes, each once; FALSE with the fault recorded.
bool scopes_of(struct soap *soap, int count, char *const *items, std::vector<std::string> *scopes)
{
    if (count <= 0 || items == nullptr)
    {
        soap_fault_invalid_argument(soap, "No scope given.");
        return false;
    }
    // Counted before repeats are dropped, so 33 copies of one scope are refused. The cast cannot
    // turn a negative count into a huge one, as those were refused above.
    if (static_cast<size_t>(count) > configurable_scopes_max)
    {
        too_many_scopes(soap);
        return false;
    }
    for (int i = 0; i < count; i++)
    {
        if (!is_scope(items[i]))
        {
            soap_fault_invalid_argument(soap, "A scope is a URI of at most 256 characters, without blanks.");
            return false;
        }
        // Repeats are dropped silently and the order of first mention is kept: a, b, a becomes a,
        // b.
        if (std::find(scopes->begin(), scopes->end(), items[i]) == scopes->end())
            scopes->push_back(items[i]);
    }
    return true;
}

// The flag is part of the match, so a configurable scope is not found when fixed is true. URIs are
// compared exactly, letter case included.
bool holds(const std::vector<device_scope> &scopes, const std::string &uri, bool fixed)
{
    return std::any_of(scopes.begin(), scopes.end(),
                       [&](const device_scope &scope) { return scope.fixed == fixed && scope.uri == uri; });
}

std::vector<std::string> configurable_of(const std::vector<device_scope> &scopes)
{
    std::vector<std::string> uris;
    for (const device_scope &scope : scopes)
        if (!scope.fixed)
            uris.push_back(scope.uri);
    return uris;
}

// Works out the new configurable scopes from the device's and the request's
// (or records a fault and returns SOAP_FAULT).
using scopes_change = std::function<int(struct soap *, const std::vector<device_scope> &scopes,
                                        const std::vector<std::string> &asked, std::vector<std::string> *configurable)>;

// Reads the request's scopes (into *asked) and, under the lock, the device's;
// keeps what change made of them and announces it.
int change_scopes(struct soap *soap, int count, char *const *items, const scopes_change &change,
                  std::vector<std::string> *asked)
{
    // Checked before the lock is taken, so a malformed request neither waits nor reads any file.
    if (!scopes_of(soap, count, items, asked))
        return SOAP_FAULT;
    // Held from the read to the announcement. Otherwise two AddScopes requests could start from
    // the same list, and the later write would drop what the earlier one added.
    std::lock_guard<std::mutex> guard(changing());
    g_autoptr(GError) error = nullptr;
    std::vector<device_scope> scopes;
    if (!device_scopes_listed(&scopes, &error))
        return storage_fault(soap, error);
    // The change starts from the current configurable scopes: replace_all overwrites this copy,
    // add_new appends to it and remove_each erases from it. Nothing is stored until the change has
    // succeeded.
    std::vector<std::string> configurable = configurable_of(scopes);
    if (change(soap, scopes, *asked, &configurable) != SOAP_OK)
        return SOAP_FAULT;
    // The request alone was within the limit, but 30 kept scopes and 3 new ones make 33, which is
    // refused here.
    if (configurable.size() > configurable_scopes_max)
        return too_many_scopes(soap);
    if (!device_scopes_set_configurable(configurable, &error))
        return storage_fault(soap, error);
    device_settings_announced_changed();
    return SOAP_OK;
}

// One fixed scope in the request refuses the whole of it. The previous configurable scopes play no
// part in the result, and asked already holds each URI once.
int replace_all(struct soap *soap, const std::vector<device_scope> &scopes, const std::vector<std::string> &asked,
                std::vector<std::string> *configurable)
{
    for (const std::string &uri : asked)
        if (holds(scopes, uri, true))
            return soap_fault_coded(soap, true, "ter:OperationProhibited", "ter:ScopeOverwrite",
                                    "Scope parameter overwrites fixed device scope setting, command rejected.");
    *configurable = asked;
    return SOAP_OK;
}

// A scope the device already has, fixed or configurable, is passed over without a fault, so
// repeating a request succeeds. The list is written and announced even when nothing was new.
int add_new(struct soap *, const std::vector<device_scope> &scopes, const std::vector<std::string> &asked,
            std::vector<std::string> *configurable)
{
    for (const std::string &uri : asked)
        if (!holds(scopes, uri, true) && !holds(scopes, uri, false))
            configurable->push_back(uri);
    return SOAP_OK;
}

// Removes all the asked scopes or none. The erasing is done on the copy held by change_scopes,
// which is dropped when a later URI turns out to be fixed or unknown.
int remove_each(struct soap *soap, const std::vector<device_scope> &scopes, const std::vector<std::string> &asked,
                std::vector<std::string> *configurable)
{
    for (const std::string &uri : asked)
    {
        if (holds(scopes, uri, true))
            return soap_fault_coded(soap, true, "ter:OperationProhibited", "ter:FixedScope",
                                    "Trying to Remove fixed scope parameter, command rejected.");
        if (!holds(scopes, uri, false))
            return soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:NoScope",
                                    "Trying to Remove scope which does not exist.");
        // The search cannot come up empty: the URI was just found as configurable, and as asked
        // holds it once, no earlier round has erased it.
        configurable->erase(std::find(configurable->begin(), configurable->end(), uri));
    }
    return SOAP_OK;
}

} // namespace

int device_set_scopes(struct soap *soap, _tds__SetScopes *request, _tds__SetScopesResponse *)
{
    std::vector<std::string> asked;
    // asked is needed only while the change is worked out; the SetScopes response stays as it
    // came.
    return change_scopes(soap, request->__sizeScopes, request->Scopes, replace_all, &asked);
}

int device_add_scopes(struct soap *soap, _tds__AddScopes *request, _tds__AddScopesResponse *)
{
    std::vector<std::string> asked;
    return change_scopes(soap, request->__sizeScopeItem, request->ScopeItem, add_new, &asked);
}

int device_remove_scopes(struct soap *soap, _tds__RemoveScopes *request, _tds__RemoveScopesResponse *response)
{
    std::vector<std::string> removed;
    // The list may be filled even when the change fails, so it counts as removed only after
    // SOAP_OK.
    if (change_scopes(soap, request->__sizeScopeItem, request->ScopeItem, remove_each, &removed) != SOAP_OK)
        return SOAP_FAULT;
    // Never zero here, since scopes_of refuses a request without scopes. The answer follows the
    // order of the request, without its repeats.
    response->__sizeScopeItem = static_cast<int>(removed.size());
    response->ScopeItem = soap_new_zeroed<char *>(soap, removed.size());
    for (size_t i = 0; i < removed.size(); i++)
        response->ScopeItem[i] = soap_copy_text(soap, removed[i].c_str());
    return SOAP_OK;
}
