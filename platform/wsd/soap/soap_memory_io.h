// A gSOAP context that reads its message from memory and writes what it sends
// to memory: the daemon does the socket work itself (HTTP on libmicrohttpd,
// discovery's datagrams) and gSOAP only decodes and encodes.
#pragma once

#include <stddef.h>

#include <string>

#include "stdsoap2.h"

struct soap_memory_io
{
    const std::string *input; // the message, read from its start
    size_t consumed;
    std::string *output; // what gSOAP sends is appended here
};

// Sets soap's frecv and fsend to read and write the soap_memory_io that
// soap->data[0] points at while a message is handled.
void soap_memory_io_hook(struct soap *soap);
