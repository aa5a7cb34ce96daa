// The access log: one line per answered SOAP request, saying who asked for
// what and how it went, for whoever must find out why a client fails. It
// names the user, never a password, digest, nonce or token.
#pragma once

#include <glib.h>

#include <string>

struct access_record
{
    std::string client;          // numeric address of the peer
    std::string user;            // whose credentials verified; empty for none
    const char *authentication;  // "none", "token", "digest", "digest+token"
    const char *service_namespace; // of the operation's service; NULL when none was named
    std::string operation;       // local name of the body element; empty when none
    unsigned status;             // HTTP status of the answer
    std::string fault_subcodes;  // "ter:A/ter:B"; empty when none
    gint64 microseconds;         // spent answering, once the request had arrived
};

// "client=… user=… auth=… service=… operation=… status=… fault=… time=…ms",
// "-" for what is empty, each value escaped so that it holds no blank or
// control character.
std::string access_log_format(const access_record &record);

// The short name of a service namespace: the path segment before "/wsdl"
// ("replay" for http://www.onvif.org/ver10/replay/wsdl), else the namespace.
std::string access_log_service_name(const char *service_namespace);

// Whether lines are written (off until turned on).
void access_log_enable(bool on);
bool access_log_enabled(void);

// Writes the record's line when the log is on.
void access_log_write(const access_record &record);
