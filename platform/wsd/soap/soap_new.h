// Zero-filled records in a request's context. Running out of memory ends the
// process, as g_malloc does: the answers built from them have no half-filled
// form to fall back to.
#pragma once

#include <glib.h>

#include "xsoap.h"

template <typename record> record *soap_new_zeroed(struct soap *soap, size_t count = 1)
{
    void *memory = xsoap_malloc0(soap, sizeof(record) * count);
    if (!memory)
        g_error("out of memory for a SOAP answer");
    return static_cast<record *>(memory);
}

// A copy of text in the context; ends the process when out of memory.
inline char *soap_copy_text(struct soap *soap, const char *text)
{
    char *copy = xsoap_strdup(soap, text);
    if (!copy)
        g_error("out of memory for a SOAP answer");
    return copy;
}

inline bool *soap_new_bool(struct soap *soap, bool value)
{
    bool *flag = soap_new_zeroed<bool>(soap);
    *flag = value;
    return flag;
}
