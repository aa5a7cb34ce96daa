// Faults the host itself answers with, beside the builders it offers the
// plug-ins (src/host/soap_faults.h), and how faults map to HTTP.
#pragma once

#include <string>

#include "stdsoap2.h"

// env:Receiver / ter:ActionNotSupported: the operation is unknown, or its
// plug-in does not provide the handler. Returns SOAP_FAULT.
int soap_fault_action_not_supported(struct soap *soap);

// env:Receiver / ter:ActionNotSupported / ter:NoSuchService: capabilities
// asked of a service the device does not have. Returns SOAP_FAULT.
int soap_fault_no_such_service(struct soap *soap);

// env:Receiver / ter:ActionNotSupported with reason: a part of a request
// this device does not implement. Returns SOAP_FAULT.
int soap_fault_part_not_supported(struct soap *soap, const char *reason);

// env:Sender (sender) or env:Receiver / subcode / detail_subcode (may be
// NULL) with reason: the faults an operation names for itself
// ("ter:OperationProhibited", "ter:UsernameClash"). Returns SOAP_FAULT.
int soap_fault_coded(struct soap *soap, bool sender, const char *subcode, const char *detail_subcode,
                     const char *reason);

// env:Sender / ter:InvalidArgVal with reason: a value out of its range or
// missing. Returns SOAP_FAULT.
int soap_fault_invalid_argument(struct soap *soap, const char *reason);

// env:Sender (sender) or env:Receiver / subcode (may be NULL) with reason and
// detail_xml, an element the operation names as its fault's content, as the
// Detail. Returns SOAP_FAULT.
int soap_fault_with_detail(struct soap *soap, bool sender, const char *subcode, const char *reason,
                           const char *detail_xml);

// env:Sender / ter:InvalidArgVal / ter:NoTrack: a track token that names no
// track of the recording. Returns SOAP_FAULT.
int soap_fault_no_track(struct soap *soap);

// env:Sender / ter:InvalidArgVal / ter:InvalidToken: a search (job) token
// that names no open search. Returns SOAP_FAULT.
int soap_fault_invalid_token(struct soap *soap);

// env:Receiver / ter:Action / ter:ResourceProblem: the search was ended to
// make room for newer ones. Returns SOAP_FAULT.
int soap_fault_search_pushed_out(struct soap *soap);

// env:Sender with the ONVIF subcode for why gSOAP could not decode the
// request (ter:WellFormed, ter:TagMismatch, ter:Tag, ter:Namespace,
// ter:MissingAttr, ter:ProhibAttr, ter:InvalidArgVal), gSOAP's own text as Reason. Errors of other kinds keep
// gSOAP's fault. Returns the error to answer with.
int soap_fault_malformed_request(struct soap *soap);

// env:Sender / ter:WellFormed with reason: a request refused before gSOAP
// read it. Returns SOAP_FAULT.
int soap_fault_ill_formed_request(struct soap *soap, const char *reason);

// The HTTP status of the fault recorded in soap, by the SOAP HTTP bindings:
// 400 for a SOAP 1.2 env:Sender fault, 500 for any other SOAP 1.2 fault and
// for every SOAP 1.1 fault.
int soap_fault_http_status(struct soap *soap);

// The subcodes of the SOAP 1.2 fault recorded in soap, outermost first,
// joined by '/' ("ter:InvalidArgVal/ter:NoRecording"); empty when there are
// none.
std::string soap_fault_subcodes(struct soap *soap);
