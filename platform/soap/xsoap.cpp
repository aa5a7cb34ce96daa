/*
 * Builds on gSOAP's context allocator: new DOM nodes are zero-filled, then hung at the tail of
 * their parent's list, so document order is the order of the calls.
 */
#include "xsoap.h"

#include <string.h>

void *xsoap_malloc0(struct soap *soap, size_t size)
{
    void *memory = soap_malloc(soap, size);
    if (memory)
        memset(memory, 0, size);
    return memory;
}

char *xsoap_strdup(struct soap *soap, const char *text)
{
    return soap_strdup(soap, text);
}

struct soap_dom_element *xsoap_link_new_child_element(struct soap *soap, struct soap_dom_element *parent)
{
    auto *child = static_cast<struct soap_dom_element *>(xsoap_malloc0(soap, sizeof(struct soap_dom_element)));
    if (!child)
        return NULL;
    // Zero-filling has already set the next pointer to NULL, which ends the list walks here.
    child->soap = soap;
    child->prnt = parent;
    // Following the address of each link lets an empty list and a filled one share the same code.
    struct soap_dom_element **link = &parent->elts;
    while (*link)
        link = &(*link)->next;
    *link = child;
    return child;
}

struct soap_dom_attribute *xsoap_link_new_attribute(struct soap *soap, struct soap_dom_element *element,
                                                    const char *name, const char *value)
{
    auto *attribute =
        static_cast<struct soap_dom_attribute *>(xsoap_malloc0(soap, sizeof(struct soap_dom_attribute)));
    if (!attribute)
        return NULL;
    attribute->soap = soap;
    attribute->name = name;
    attribute->text = value;
    // Each append walks the whole list, so its cost grows with the attributes present.
    struct soap_dom_attribute **link = &element->atts;
    while (*link)
        link = &(*link)->next;
    *link = attribute;
    return attribute;
}
