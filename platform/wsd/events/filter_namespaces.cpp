/*
 * Recovers the prefixes a filter's expressions may use by parsing the request's text again with
 * libxml2. The search goes from the envelope to the Body, to the operation, and to the child whose
 * elements match those gSOAP read; the bindings are then collected at each element. A step that
 * finds nothing leaves the entries empty and raises no fault, so the caller has to cope with a
 * prefix that is not bound.
 */
#include "filter_namespaces.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <string.h>

#include <memory>
#include <string>

#include "soap_exchange.h"

namespace {

struct document_free
{
    void operator()(xmlDoc *document) const { xmlFreeDoc(document); }
};
using document_ptr = std::unique_ptr<xmlDoc, document_free>;

// Passes over white space and comments, which libxml2 keeps as nodes too. A null parent gives an
// empty list, which lets the callers chain lookups without testing each one.
std::vector<const xmlNode *> child_elements(const xmlNode *parent)
{
    std::vector<const xmlNode *> children;
    for (const xmlNode *child = parent ? parent->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            children.push_back(child);
    return children;
}

const char *text_of(const xmlChar *text)
{
    return text ? reinterpret_cast<const char *>(text) : "";
}

// gSOAP names an element "prefix:local" or "local".
const char *local_name(const char *name)
{
    const char *colon = name ? strchr(name, ':') : nullptr;
    return colon ? colon + 1 : name ? name : "";
}

// Compares namespaces by URI, since the prefix is only a local choice; no namespace and an empty
// one count as equal.
bool same_element(const xmlNode *node, const soap_dom_element &element)
{
    const char *space = node->ns ? text_of(node->ns->href) : "";
    return strcmp(text_of(node->name), local_name(element.name)) == 0 &&
           strcmp(space, element.nstr ? element.nstr : "") == 0;
}

// Whether candidate's child elements are filter's elements, in order (text
// gSOAP kept beside them has no element of its own here).
bool holds_filter(const xmlNode *candidate, const wsnt__FilterType &filter)
{
    const std::vector<const xmlNode *> children = child_elements(candidate);
    size_t next = 0;
    for (int i = 0; i < filter.__size; i++)
    {
        if (!filter.__any[i].name)
            continue;
        // The size is tested first, as the candidate may have fewer elements than the filter.
        if (next == children.size() || !same_element(children[next], filter.__any[i]))
            return false;
        next++;
    }
    // Elements left over mean a different filter: two elements read do not match a candidate with
    // three.
    return next == children.size();
}

namespace_bindings bindings_at(xmlDoc *document, const xmlNode *node)
{
    namespace_bindings in_scope;
    // xmlGetNsList gathers the declarations on the node and its ancestors, the nearest winning for
    // a prefix. Only the array is the caller's to free; the entries belong to the document. The
    // default namespace is stored under an empty prefix.
    xmlNs **declared = xmlGetNsList(document, node);
    for (xmlNs **each = declared; each && *each; each++)
        in_scope.emplace((*each)->prefix ? text_of((*each)->prefix) : "", text_of((*each)->href));
    xmlFree(declared);
    return in_scope;
}

// The SOAP Body's first element: the operation.
const xmlNode *operation_of(const xmlNode *envelope)
{
    // Body must share the envelope's namespace, which works for either SOAP version without naming
    // one.
    for (const xmlNode *part : child_elements(envelope))
        if (strcmp(text_of(part->name), "Body") == 0 && part->ns && envelope->ns &&
            xmlStrEqual(part->ns->href, envelope->ns->href))
        {
            const std::vector<const xmlNode *> operations = child_elements(part);
            return operations.empty() ? nullptr : operations.front();
        }
    return nullptr;
}

} // namespace

std::vector<namespace_bindings> filter_namespaces_in_scope(struct soap *soap, const wsnt__FilterType &filter)
{
    // Sized before anything can fail, so the caller may index it by element even when nothing is
    // found.
    std::vector<namespace_bindings> scopes(static_cast<size_t>(filter.__size > 0 ? filter.__size : 0));
    const http_request *request = soap_exchange_request(soap);
    if (!request || scopes.empty())
        return scopes;
    // No network, no entities substituted: only the tree's namespaces are read.
    document_ptr document(xmlReadMemory(request->body.data(), static_cast<int>(request->body.size()), nullptr,
                                        nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // Text that does not parse gives a null root, and through it no candidates.
    const xmlNode *operation = operation_of(document ? xmlDocGetRootElement(document.get()) : nullptr);
    for (const xmlNode *candidate : child_elements(operation))
    {
        if (!holds_filter(candidate, filter))
            continue;
        const std::vector<const xmlNode *> children = child_elements(candidate);
        size_t next = 0;
        // The two counters differ where gSOAP kept text: with entries text, element, text,
        // element, entry 1 takes child 0 and entry 3 takes child 1. holds_filter has made sure
        // that the counts agree, so next stays in range.
        for (int i = 0; i < filter.__size; i++)
            if (filter.__any[i].name)
                scopes[static_cast<size_t>(i)] = bindings_at(document.get(), children[next++]);
        break;
    }
    return scopes;
}
