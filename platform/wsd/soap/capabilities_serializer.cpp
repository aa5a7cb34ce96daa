// The host's form of a service's capabilities: the record serialised as one
// XML element, in a context of its own so the text depends on nothing of the
// caller's.
#include <string.h>

#include <memory>
#include <sstream>
#include <vector>

#include "soap_context_ptr.h"
#include "stdsoap2.h"
#include "wsd_host.h"

namespace {

// The process's table with prefix bound to service_namespace.
std::vector<Namespace> namespaces_with(const char *prefix, const char *service_namespace)
{
    std::vector<Namespace> table;
    bool bound = false;
    for (const Namespace *entry = namespaces; entry->id; entry++)
    {
        Namespace copy = *entry;
        if (strcmp(entry->id, prefix) == 0)
        {
            copy.ns = service_namespace;
            copy.in = nullptr;
            bound = true;
        }
        table.push_back(copy);
    }
    if (!bound)
        table.push_back({prefix, service_namespace, nullptr, nullptr});
    table.push_back({nullptr, nullptr, nullptr, nullptr});
    return table;
}

} // namespace

extern "C" gchar *wsd_serialize_capabilities(const char *prefix, const char *service_namespace, const void *record,
                                             const char *element_name, wsd_soap_serialize_function serialize,
                                             wsd_soap_put_function put)
{
    if (!prefix || !service_namespace || !record || !element_name || !serialize || !put)
        return nullptr;
    // Declared before the context, so that they outlive it: the context
    // points at both until it is freed.
    std::vector<Namespace> table = namespaces_with(prefix, service_namespace);
    std::ostringstream text;
    // Canonical: the element declares only the namespaces it uses.
    soap_context_ptr soap(soap_new1(SOAP_XML_TREE | SOAP_XML_CANONICAL));
    if (!soap)
        return nullptr;
    if (soap_set_namespaces(soap.get(), table.data()) != SOAP_OK)
        return nullptr;
    soap->os = &text;
    // An element for the host's listings, not a document: no XML declaration.
    soap->prolog = nullptr;
    if (soap_begin_send(soap.get()) != SOAP_OK)
        return nullptr;
    serialize(soap.get(), record);
    if (put(soap.get(), record, element_name, "") != SOAP_OK || soap_end_send(soap.get()) != SOAP_OK)
        return nullptr;
    return g_strdup(text.str().c_str());
}
