// A subscription's Filter, or an event search's SearchFilter, as a topic
// filter: a topic passes when one of its TopicExpressions takes it; a
// MessageContent filter is refused as not supported.
#pragma once

#include "soapH.h"
#include "topic_filter.h"

// SOAP_OK with *read filled, else SOAP_FAULT with the fault recorded.
int event_filter_read(struct soap *soap, const wsnt__FilterType *filter, topic_filter *read);
