// The receivers as the service speaks of them: a configuration a client
// sends, taken into the receivers library's words, and a stored receiver
// answered without its camera's credentials; the library's refusals as the
// faults the operations name.
#pragma once

#include <glib.h>

#include "receivers.h"
#include "soapH.h"

// request from configuration; FALSE with the BadConfiguration fault recorded
// when a member the schema requires is missing.
bool receiver_request_from(struct soap *soap, const tt__ReceiverConfiguration *configuration,
                           receiver_request *request);

// The receiver in the answer's context: its URI without userinfo, nothing of
// its credentials.
tt__Receiver *receiver_answer_new(struct soap *soap, const receiver &stored);

// The fault for a receivers library error: UnknownToken, BadConfiguration,
// MaxReceivers or a storage failure. Returns SOAP_FAULT.
int receiver_fault(struct soap *soap, const GError *error);
