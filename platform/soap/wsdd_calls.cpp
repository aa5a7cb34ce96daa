// The message functions gSOAP's wsdd plugin calls to send and receive its
// messages. The plugin expects the C-style stubs of a soapcpp2 run without
// service classes; this build generates classes (-j), so each stub is the
// generated wsdd proxy's operation on the caller's own context.
#include "soapwsddProxy.h"
#include "wsddapi.h"

namespace {

// The proxy installs its own namespace table in the context it shares; the
// caller's table (which binds the prefixes its QNames use) is put back.
template <typename operation> int on_shared_proxy(struct soap *soap, operation call)
{
    const struct Namespace *table = soap->namespaces;
    wsddProxy proxy(soap);
    soap_set_namespaces(soap, table);
    return call(proxy);
}

} // namespace

int soap_send___wsdd__Hello(struct soap *soap, const char *endpoint, const char *action, struct wsdd__HelloType *hello)
{
    return on_shared_proxy(soap, [&](wsddProxy &proxy) { return proxy.send_Hello(endpoint, action, hello); });
}

int soap_send___wsdd__Bye(struct soap *soap, const char *endpoint, const char *action, struct wsdd__ByeType *bye)
{
    return on_shared_proxy(soap, [&](wsddProxy &proxy) { return proxy.send_Bye(endpoint, action, bye); });
}

int soap_send___wsdd__Probe(struct soap *soap, const char *endpoint, const char *action, struct wsdd__ProbeType *probe)
{
    return on_shared_proxy(soap, [&](wsddProxy &proxy) { return proxy.send_Probe(endpoint, action, probe); });
}

int soap_send___wsdd__ProbeMatches(struct soap *soap, const char *endpoint, const char *action,
                                   struct wsdd__ProbeMatchesType *matches)
{
    return on_shared_proxy(soap, [&](wsddProxy &proxy) { return proxy.send_ProbeMatches(endpoint, action, matches); });
}

int soap_send___wsdd__Resolve(struct soap *soap, const char *endpoint, const char *action,
                              struct wsdd__ResolveType *resolve)
{
    return on_shared_proxy(soap, [&](wsddProxy &proxy) { return proxy.send_Resolve(endpoint, action, resolve); });
}

int soap_send___wsdd__ResolveMatches(struct soap *soap, const char *endpoint, const char *action,
                                     struct wsdd__ResolveMatchesType *matches)
{
    return on_shared_proxy(soap,
                           [&](wsddProxy &proxy) { return proxy.send_ResolveMatches(endpoint, action, matches); });
}

int soap_recv___wsdd__ProbeMatches(struct soap *soap, struct __wsdd__ProbeMatches *matches)
{
    return on_shared_proxy(soap, [&](wsddProxy &proxy) { return proxy.recv_ProbeMatches(*matches); });
}

int soap_recv___wsdd__ResolveMatches(struct soap *soap, struct __wsdd__ResolveMatches *matches)
{
    return on_shared_proxy(soap, [&](wsddProxy &proxy) { return proxy.recv_ResolveMatches(*matches); });
}
