// A subscription's Filter, or an event search's SearchFilter: its topic
// expressions and its message content filters of the item filter dialect. A
// message passes when each of them takes it, as WS-BaseNotification has the
// components of a filter combine.
#pragma once

#include <memory>
#include <vector>

#include "event_message.h"
#include "soapH.h"
#include "topic_filter.h"
#include "xpath_filter.h"

struct event_filter
{
    std::vector<topic_filter> topics;
    std::vector<std::shared_ptr<const xpath_filter>> contents;
    bool passes(const event_message &message) const;
};

// How a filter refused is answered: env:Sender / ter:InvalidArgVal, or, for
// a subscription, as WS-BaseNotification's Subscribe (env:Receiver with
// wsnt:InvalidFilterFault, TopicExpressionDialectUnknownFault,
// InvalidTopicExpressionFault or InvalidMessageContentExpressionFault).
enum class filter_faults
{
    invalid_argument,
    notification,
};

// SOAP_OK with *read filled, else SOAP_FAULT recorded for an expression of
// an unknown dialect or outside its own, or a filter of another kind.
int event_filter_read(struct soap *soap, const wsnt__FilterType *filter, filter_faults faults, event_filter *read);
