// The WS-Addressing 2005/08 headers ONVIF Core has the event service's
// answers carry: the operation's output action and, where the request had a
// MessageID, RelatesTo naming it.
#pragma once

#include "stdsoap2.h"

extern const char pull_messages_answer_action[];

// The request's wsa:MessageID, NULL when it had none.
const char *answer_addressing_request_id(struct soap *soap);

// Gives the answer written next on soap a header of these alone (none of the
// request's: its credentials are among them). relates_to may be NULL.
void answer_addressing_set(struct soap *soap, const char *action, const char *relates_to);
