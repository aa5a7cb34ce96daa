// The device service's operations, each called once the requester's access
// has been granted. Each answers SOAP_OK with the response filled, or
// SOAP_FAULT with the fault recorded.
#pragma once

#include "soapH.h"

// Like the others here, it is handed to service_class_call as a function pointer, so the shape
// stays the same throughout: the soap context, the request, the response, and an int result.
int device_get_system_date_and_time(struct soap *soap, _tds__GetSystemDateAndTime *request,
                                    _tds__GetSystemDateAndTimeResponse *response);
// In ONVIF, GetServices lists the services with their namespace, address and version, while
// GetCapabilities groups the addresses by category. A client may use either to find the other
// services.
int device_get_services(struct soap *soap, _tds__GetServices *request, _tds__GetServicesResponse *response);
int device_get_capabilities(struct soap *soap, _tds__GetCapabilities *request,
                            _tds__GetCapabilitiesResponse *response);
// Concerns the device service alone, unlike GetCapabilities, which spans the services.
int device_get_service_capabilities(struct soap *soap, _tds__GetServiceCapabilities *request,
                                    _tds__GetServiceCapabilitiesResponse *response);
// One unusable value makes the whole answer a fault instead of leaving a gap in it.
int device_get_device_information(struct soap *soap, _tds__GetDeviceInformation *request,
                                  _tds__GetDeviceInformationResponse *response);
// Fixed scopes come first, then the configurable ones. A device without a fixed scope gets a
// fault, not an empty list.
int device_get_scopes(struct soap *soap, _tds__GetScopes *request, _tds__GetScopesResponse *response);
// The endpoint reference is the lasting identity that WS-Discovery messages carry, so clients can
// match a device across address changes.
int device_get_endpoint_reference(struct soap *soap, _tds__GetEndpointReference *request,
                                  _tds__GetEndpointReferenceResponse *response);

// The users file (device_users.cpp).
int device_get_users(struct soap *soap, _tds__GetUsers *request, _tds__GetUsersResponse *response);
int device_create_users(struct soap *soap, _tds__CreateUsers *request, _tds__CreateUsersResponse *response);
int device_delete_users(struct soap *soap, _tds__DeleteUsers *request, _tds__DeleteUsersResponse *response);
// In ONVIF this changes users that exist; new ones come through CreateUsers.
int device_set_user(struct soap *soap, _tds__SetUser *request, _tds__SetUserResponse *response);

// What the host's network is, read from the machine (network_facts.cpp).
int device_get_network_interfaces(struct soap *soap, _tds__GetNetworkInterfaces *request, _tds__GetNetworkInterfacesResponse *response);
int device_get_hostname(struct soap *soap, _tds__GetHostname *request, _tds__GetHostnameResponse *response);
int device_get_dns(struct soap *soap, _tds__GetDNS *request, _tds__GetDNSResponse *response);
int device_get_ntp(struct soap *soap, _tds__GetNTP *request, _tds__GetNTPResponse *response);
// A network protocol in ONVIF is HTTP, HTTPS or RTSP, with an enabled flag and its ports.
int device_get_network_protocols(struct soap *soap, _tds__GetNetworkProtocols *request, _tds__GetNetworkProtocolsResponse *response);
int device_get_network_default_gateway(struct soap *soap, _tds__GetNetworkDefaultGateway *request, _tds__GetNetworkDefaultGatewayResponse *response);
// Zero configuration is the link-local address a host gives itself when nothing assigns it one.
int device_get_zero_configuration(struct soap *soap, _tds__GetZeroConfiguration *request, _tds__GetZeroConfigurationResponse *response);

// The host's network settings, which the device does not change: each
// answers the fault that says so (network_settings.cpp).
int device_set_hostname(struct soap *soap, _tds__SetHostname *request, _tds__SetHostnameResponse *response);
// Has a response parameter although it answers with a fault, so that it fits service_class_call
// like the rest.
int device_set_hostname_from_dhcp(struct soap *soap, _tds__SetHostnameFromDHCP *request, _tds__SetHostnameFromDHCPResponse *response);
int device_set_dns(struct soap *soap, _tds__SetDNS *request, _tds__SetDNSResponse *response);
int device_set_ntp(struct soap *soap, _tds__SetNTP *request, _tds__SetNTPResponse *response);
int device_set_network_interfaces(struct soap *soap, _tds__SetNetworkInterfaces *request, _tds__SetNetworkInterfacesResponse *response);
int device_set_network_protocols(struct soap *soap, _tds__SetNetworkProtocols *request, _tds__SetNetworkProtocolsResponse *response);
int device_set_network_default_gateway(struct soap *soap, _tds__SetNetworkDefaultGateway *request, _tds__SetNetworkDefaultGatewayResponse *response);
int device_set_zero_configuration(struct soap *soap, _tds__SetZeroConfiguration *request, _tds__SetZeroConfigurationResponse *response);

// Configurable scopes and the discovery mode (device_scopes.cpp).
int device_set_scopes(struct soap *soap, _tds__SetScopes *request, _tds__SetScopesResponse *response);
// Asking for a scope the device already has is no fault. The limit applies to the request and
// again to the resulting list.
int device_add_scopes(struct soap *soap, _tds__AddScopes *request, _tds__AddScopesResponse *response);
// One fixed or unknown scope refuses the whole request. The response names the removed scopes,
// each once.
int device_remove_scopes(struct soap *soap, _tds__RemoveScopes *request, _tds__RemoveScopesResponse *response);
// The ONVIF mode is Discoverable or NonDiscoverable.
int device_get_discovery_mode(struct soap *soap, _tds__GetDiscoveryMode *request, _tds__GetDiscoveryModeResponse *response);
int device_set_discovery_mode(struct soap *soap, _tds__SetDiscoveryMode *request, _tds__SetDiscoveryModeResponse *response);

// The clock's settings (system_date_time.cpp).
int device_set_system_date_and_time(struct soap *soap, _tds__SetSystemDateAndTime *request, _tds__SetSystemDateAndTimeResponse *response);
