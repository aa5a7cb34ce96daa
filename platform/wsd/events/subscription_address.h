// Where a subscription is reached: the event service's address with the
// subscription's token in the query, and the requester it belongs to.
#pragma once

#include <string>

#include "stdsoap2.h"

// The address of the subscription of token; "" with the fault recorded
// when the device address cannot be had.
std::string subscription_address(struct soap *soap, const std::string &token);

// The token and the requesting user of the request in soap; FALSE when its
// address names no subscription.
bool subscription_of_request(struct soap *soap, std::string *token, std::string *user);

// The requesting user ("" when anonymous), the owner of what it creates.
std::string subscription_requester(struct soap *soap);

// The fault for a subscription that is unknown, ended or someone else's:
// env:Sender / ter:InvalidArgVal where ONVIF Core names no fault (PullMessages,
// SetSynchronizationPoint), and for Renew and Unsubscribe, where it names
// WS-ResourceFramework's, env:Receiver with a wsrf-r:ResourceUnknownFault
// detail (as Core has WS-BaseNotification's faults sent).
int subscription_fault_unknown(struct soap *soap);
int subscription_fault_resource_unknown(struct soap *soap);
