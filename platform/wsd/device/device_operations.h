// The device service's operations, each called once the requester's access
// has been granted. Each answers SOAP_OK with the response filled, or
// SOAP_FAULT with the fault recorded.
#pragma once

#include "soapH.h"

int device_get_system_date_and_time(struct soap *soap, _tds__GetSystemDateAndTime *request,
                                    _tds__GetSystemDateAndTimeResponse *response);
int device_get_services(struct soap *soap, _tds__GetServices *request, _tds__GetServicesResponse *response);
int device_get_capabilities(struct soap *soap, _tds__GetCapabilities *request,
                            _tds__GetCapabilitiesResponse *response);
int device_get_service_capabilities(struct soap *soap, _tds__GetServiceCapabilities *request,
                                    _tds__GetServiceCapabilitiesResponse *response);
int device_get_device_information(struct soap *soap, _tds__GetDeviceInformation *request,
                                  _tds__GetDeviceInformationResponse *response);
int device_get_scopes(struct soap *soap, _tds__GetScopes *request, _tds__GetScopesResponse *response);
int device_get_endpoint_reference(struct soap *soap, _tds__GetEndpointReference *request,
                                  _tds__GetEndpointReferenceResponse *response);
