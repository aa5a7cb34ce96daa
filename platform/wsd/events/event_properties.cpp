// GetEventProperties: the fixed topic set the device raises and the
// dialects its filters take.
#include "event_operations.h"
#include "event_topics.h"
#include "soap_new.h"

namespace {

// The array carries no length: the caller has to set the matching size member to the number of
// URIs it passes.
xsd__anyURI *uris_new(struct soap *soap, std::initializer_list<const char *> uris)
{
    auto *made = soap_new_zeroed<xsd__anyURI>(soap, uris.size());
    size_t i = 0;
    for (const char *uri : uris)
        made[i++] = soap_copy_text(soap, uri);
    return made;
}

} // namespace

int event_get_event_properties(struct soap *soap, _tev__GetEventProperties *,
                               _tev__GetEventPropertiesResponse *response)
{
    response->__sizeTopicNamespaceLocation = 1;
    response->TopicNamespaceLocation =
        uris_new(soap, {"http://www.onvif.org/onvif/ver10/topics/topicns.xml"});
    response->wsnt__FixedTopicSet = true;
    response->wstop__TopicSet = soap_new_zeroed<wstop__TopicSetType>(soap);
    // The set goes in as literal XML, so it must be well formed and bind its own prefixes.
    response->wstop__TopicSet->__any = soap_copy_text(soap, event_topic_set);
    // Clients pick a dialect from this list, so it has to agree with what topic_dialect_known
    // accepts in event_filter_read.
    response->__sizeTopicExpressionDialect = 2;
    response->wsnt__TopicExpressionDialect =
        uris_new(soap, {"http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet",
                        "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete"});
    // The same URI as item_filter_dialect in the filter reader, which compares the whole string; a
    // change to one needs the same change to the other.
    response->__sizeMessageContentFilterDialect = 1;
    response->MessageContentFilterDialect =
        uris_new(soap, {"http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter"});
    response->__sizeMessageContentSchemaLocation = 1;
    response->MessageContentSchemaLocation = uris_new(soap, {"http://www.onvif.org/onvif/ver10/schema/onvif.xsd"});
    return SOAP_OK;
}
