// The event service's operations, each called once the requester's access
// has been granted. Each answers SOAP_OK with the response filled, or
// SOAP_FAULT with the fault recorded.
#pragma once

#include <glib.h>

#include "soapH.h"

// The capabilities as the element tev:Capabilities, in the form the host
// lists every service's capabilities in (a GLib string), NULL on failure.
gchar *event_service_capabilities_serialize(void);

int event_get_service_capabilities(struct soap *soap, _tev__GetServiceCapabilities *request,
                                   _tev__GetServiceCapabilitiesResponse *response);
int event_get_event_properties(struct soap *soap, _tev__GetEventProperties *request,
                               _tev__GetEventPropertiesResponse *response);
int event_create_pull_point_subscription(struct soap *soap, _tev__CreatePullPointSubscription *request,
                                         _tev__CreatePullPointSubscriptionResponse *response);
int event_pull_messages(struct soap *soap, _tev__PullMessages *request, _tev__PullMessagesResponse *response);
int event_set_synchronization_point(struct soap *soap, _tev__SetSynchronizationPoint *request,
                                    _tev__SetSynchronizationPointResponse *response);
int event_renew(struct soap *soap, _wsnt__Renew *request, _wsnt__RenewResponse *response);
int event_unsubscribe(struct soap *soap, _wsnt__Unsubscribe *request, _wsnt__UnsubscribeResponse *response);
