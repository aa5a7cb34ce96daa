// The host's fault builders. Each records one SOAP fault in the context and
// returns SOAP_FAULT. Texts are copied: the caller may free them right after.
#pragma once

#include "fault_kinds.h"
#include "stdsoap2.h"

extern "C" {

// kind: a generic_fault_kind; detail may be NULL.
int soap_fault_generic(struct soap *soap, int kind, const char *detail);

// kind: a replay_fault_kind; message may be NULL.
int soap_fault_replay_service(struct soap *soap, int kind, const char *message);
}
