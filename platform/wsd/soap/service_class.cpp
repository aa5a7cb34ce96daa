/*
 * Prepares a context for a service object and drops the request's header once an operation has
 * been answered.
 */
#include "service_class.h"

void service_class_init(struct soap *soap, soap_mode imode, soap_mode omode, short version)
{
    soap_imode(soap, imode);
    soap_omode(soap, omode);
    soap_set_namespaces(soap, namespaces);
    // Has to follow soap_set_namespaces, which resets it.
    soap->version = version;
}

int service_class_answered(struct soap *soap, int result)
{
    soap->header = nullptr;
    return result;
}
