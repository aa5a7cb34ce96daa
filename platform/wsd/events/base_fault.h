// The Detail of the WS-BaseNotification and WS-ResourceFramework faults:
// WS-BaseFaults' Timestamp, then what the fault's own type adds.
#pragma once

#include <glib.h>

#include <string>

// element ("wsnt:UnacceptableTerminationTimeFault", "wsrf-r:ResourceUnknownFault";
// both prefixes are declared on it) holding the Timestamp of now_us and then
// extra, literal XML in which wsnt: and wsrf-bf: may be used.
std::string base_fault_detail(const char *element, gint64 now_us, const std::string &extra);

// An xsd:dateTime in UTC, whole seconds.
std::string base_fault_time(gint64 us);
