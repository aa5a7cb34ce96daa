// The device's events as wsnt:NotificationMessage elements of a pull answer.
#pragma once

#include <vector>

#include "event_message.h"
#include "soapH.h"

// Fills holder with message, in soap.
void notification_message_fill(struct soap *soap, const event_message &message,
                               wsnt__NotificationMessageHolderType *holder);

// Fills response's messages and times from messages, in soap.
void notification_messages_fill(struct soap *soap, const std::vector<event_message> &messages, gint64 termination_us,
                                _tev__PullMessagesResponse *response);
