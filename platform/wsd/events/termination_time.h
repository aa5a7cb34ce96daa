// A requested termination time: an xsd:dateTime, or an xsd:duration from now.
#pragma once

#include <glib.h>

#include "stdsoap2.h"

// The longest a subscription lives before it must be renewed.
constexpr gint64 longest_subscription_us = gint64{24 * 3600} * G_USEC_PER_SEC;
// When none is asked for.
constexpr gint64 default_subscription_us = gint64{60} * G_USEC_PER_SEC;

// *termination_us (real time) of text, now_us the present: none asked
// gives the default, one past the longest is shortened to it. FALSE for
// text that is neither form, or a time not after now.
bool termination_time_read(const char *text, gint64 now_us, gint64 *termination_us);

// The fault for a time termination_time_read refused, as WS-BaseNotification
// names it (element "wsnt:UnacceptableInitialTerminationTimeFault" or
// "wsnt:UnacceptableTerminationTimeFault"): env:Receiver with the times that
// would be taken, as ONVIF Core asks. Returns SOAP_FAULT.
int termination_time_fault(struct soap *soap, const char *element, gint64 now_us, const char *reason);
