// The plug-in's exported operation handlers, under gSOAP's skeleton names and
// with C linkage. The host finds them by name in the loaded plug-in.
#pragma once

#include "soapH.h"

extern "C" {

int __trp__GetServiceCapabilities(struct soap *soap, struct _trp__GetServiceCapabilities *request,
                                  struct _trp__GetServiceCapabilitiesResponse *response);
int __trp__GetReplayUri(struct soap *soap, struct _trp__GetReplayUri *request,
                        struct _trp__GetReplayUriResponse *response);
int __trp__GetReplayConfiguration(struct soap *soap, struct _trp__GetReplayConfiguration *request,
                                  struct _trp__GetReplayConfigurationResponse *response);
int __trp__SetReplayConfiguration(struct soap *soap, struct _trp__SetReplayConfiguration *request,
                                  struct _trp__SetReplayConfigurationResponse *response);
}
