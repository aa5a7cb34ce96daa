// The WS-BaseNotification and WS-ResourceFramework faults: env:Receiver, as
// ONVIF Core has them sent, with a Detail of WS-BaseFaults' Timestamp and
// then what the fault's own type adds.
#pragma once

#include <glib.h>

#include <string>

#include "stdsoap2.h"

// Records the fault element ("wsnt:UnacceptableTerminationTimeFault",
// "wsrf-r:ResourceUnknownFault"; both prefixes are declared on it) holding
// the Timestamp of now_us and then extra, literal XML in which wsnt: and
// wsrf-bf: may be used. Returns SOAP_FAULT.
int base_fault_record(struct soap *soap, const char *element, const char *reason, gint64 now_us,
                      const std::string &extra = "");

// An xsd:dateTime in UTC, whole seconds.
std::string base_fault_time(gint64 us);
