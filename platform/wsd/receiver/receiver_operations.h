// The receiver service's operations, each called once the requester's access
// has been granted. Each answers SOAP_OK with the response filled, or
// SOAP_FAULT with the fault recorded.
#pragma once

#include <glib.h>

#include "soapH.h"

// The capabilities as the element trv:Capabilities, in the form the host
// lists every service's capabilities in (a GLib string), NULL on failure.
gchar *receiver_service_capabilities_serialize(void);

// The same capabilities as GetCapabilities answers them, with xaddr.
tt__ReceiverCapabilities *receiver_device_capabilities_new(struct soap *soap, const char *xaddr);

int receiver_get_service_capabilities(struct soap *soap, _trv__GetServiceCapabilities *request,
                                      _trv__GetServiceCapabilitiesResponse *response);
int receiver_get_receivers(struct soap *soap, _trv__GetReceivers *request, _trv__GetReceiversResponse *response);
int receiver_get_receiver(struct soap *soap, _trv__GetReceiver *request, _trv__GetReceiverResponse *response);
int receiver_get_receiver_state(struct soap *soap, _trv__GetReceiverState *request,
                                _trv__GetReceiverStateResponse *response);
int receiver_create_receiver(struct soap *soap, _trv__CreateReceiver *request,
                             _trv__CreateReceiverResponse *response);
int receiver_delete_receiver(struct soap *soap, _trv__DeleteReceiver *request,
                             _trv__DeleteReceiverResponse *response);
int receiver_configure_receiver(struct soap *soap, _trv__ConfigureReceiver *request,
                                _trv__ConfigureReceiverResponse *response);
int receiver_set_receiver_mode(struct soap *soap, _trv__SetReceiverMode *request,
                               _trv__SetReceiverModeResponse *response);
