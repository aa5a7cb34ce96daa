// Allocation and DOM helpers of the SOAP support library. Everything they
// return belongs to the given context and is freed with it (soap_end).
#pragma once

#include <stddef.h>

#include "stdsoap2.h"

extern "C" {

// Zero-filled memory owned by the context; NULL when the context is out of memory.
void *xsoap_malloc0(struct soap *soap, size_t size);

// A copy of text owned by the context; NULL for a NULL text or out of memory.
char *xsoap_strdup(struct soap *soap, const char *text);

// Appends a new, empty child element to parent's children and returns it.
struct soap_dom_element *xsoap_link_new_child_element(struct soap *soap, struct soap_dom_element *parent);

// Appends an attribute to element's attributes. name and value must stay
// valid as long as the context: they are not copied.
struct soap_dom_attribute *xsoap_link_new_attribute(struct soap *soap, struct soap_dom_element *element,
                                                    const char *name, const char *value);
}
