// The event handlers gSOAP's wsdd plugin calls for each message the discovery
// loop receives. The device is a target service only: it answers Probe and
// Resolve and ignores what other devices and proxies announce or answer.
#include "discovery_namespaces.h"
#include "discovery_target.h"
#include "probe_matching.h"
#include "wsddapi.h"

namespace {

const discovery_target *target_of(struct soap *soap)
{
    return static_cast<const discovery_target *>(soap->user);
}

// A match goes back to the datagram's sender only. A ReplyTo address would
// have the plugin connect wherever the prober names, on the prober's word.
void answer_sender_only(struct soap *soap)
{
    if (soap->header)
        soap->header->wsa__ReplyTo = NULL;
}

} // namespace

soap_wsdd_mode wsdd_event_Probe(struct soap *soap, const char *, const char *, const char *Types, const char *Scopes,
                                const char *MatchBy, struct wsdd__ProbeMatchesType *matches)
{
    const discovery_target *target = target_of(soap);
    // Ad hoc mode with no match sends nothing: only a match is answered.
    if (!target || !probe_types_match(Types, target->type_names, discovery_namespaces) ||
        !probe_scopes_match(Scopes, MatchBy, target->scopes))
        return SOAP_WSDD_ADHOC;
    soap_wsdd_init_ProbeMatches(soap, matches);
    if (soap_wsdd_add_ProbeMatch(soap, matches, target->endpoint_reference.c_str(), target->types.c_str(),
                                 target->scopes_text.c_str(), NULL, target->xaddrs_text.c_str(),
                                 target->metadata_version) != SOAP_OK)
        return SOAP_WSDD_ADHOC;
    answer_sender_only(soap);
    return SOAP_WSDD_MANAGED;
}

soap_wsdd_mode wsdd_event_Resolve(struct soap *soap, const char *, const char *, const char *EndpointReference,
                                  struct wsdd__ResolveMatchType *match)
{
    const discovery_target *target = target_of(soap);
    if (!target || !EndpointReference || target->endpoint_reference != EndpointReference)
        return SOAP_WSDD_ADHOC;
    auto *scopes = static_cast<struct wsdd__ScopesType *>(soap_malloc(soap, sizeof(struct wsdd__ScopesType)));
    if (!scopes)
        return SOAP_WSDD_ADHOC;
    soap_default_wsdd__ScopesType(soap, scopes);
    scopes->__item = soap_strdup(soap, target->scopes_text.c_str());
    match->wsa__EndpointReference.Address = soap_strdup(soap, target->endpoint_reference.c_str());
    match->Types = soap_strdup(soap, target->types.c_str());
    match->Scopes = scopes;
    match->XAddrs = soap_strdup(soap, target->xaddrs_text.c_str());
    match->MetadataVersion = target->metadata_version;
    answer_sender_only(soap);
    return SOAP_WSDD_MANAGED;
}

void wsdd_event_Hello(struct soap *, unsigned int, const char *, unsigned int, const char *, const char *,
                      const char *, const char *, const char *, const char *, const char *, unsigned int)
{
}

void wsdd_event_Bye(struct soap *, unsigned int, const char *, unsigned int, const char *, const char *,
                    const char *, const char *, const char *, const char *, const char *, unsigned int *)
{
}

void wsdd_event_ProbeMatches(struct soap *, unsigned int, const char *, unsigned int, const char *, const char *,
                             struct wsdd__ProbeMatchesType *)
{
}

void wsdd_event_ResolveMatches(struct soap *, unsigned int, const char *, unsigned int, const char *, const char *,
                               struct wsdd__ResolveMatchType *)
{
}
