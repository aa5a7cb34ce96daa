#include "request_context.h"

#include <mutex>

#include "dispatch.h"
#include "host_faults.h"

namespace {

constexpr int io_timeout_seconds = 10;
constexpr int transfer_timeout_seconds = 30;
constexpr ULONG64 max_message_bytes = 64 * 1024;
constexpr unsigned max_nesting_depth = 32;

// gSOAP's own HTTP parser and response writer, which the hooks wrap.
struct http_functions
{
    int (*parse)(struct soap *);
    int (*respond)(struct soap *, int, ULONG64);
};
http_functions gsoap_http;
std::once_flag gsoap_http_taken;

int parse_and_route(struct soap *soap)
{
    int result = gsoap_http.parse(soap);
    if (result != SOAP_OK)
        return result;
    if (!dispatch_is_endpoint(soap->path))
    {
        soap->keep_alive = 0; // the body stays unread
        return soap->error = 404;
    }
    return SOAP_OK;
}

int respond_with_fault_status(struct soap *soap, int status, ULONG64 count)
{
    // gSOAP answers every fault with 500; a sender's fault is a 400.
    if (status == SOAP_FAULT)
        status = soap_fault_http_status(soap);
    return gsoap_http.respond(soap, status, count);
}

// The worker owns the connection: it drains and closes it when gSOAP is done.
int keep_socket_open(struct soap *, SOAP_SOCKET)
{
    return SOAP_OK;
}

int keep_socket_whole(struct soap *, SOAP_SOCKET, int)
{
    return SOAP_OK;
}

} // namespace

struct soap *request_context_new(void)
{
    struct soap *soap = soap_new2(SOAP_IO_KEEPALIVE | SOAP_XML_TREE | SOAP_XML_STRICT,
                                  SOAP_IO_KEEPALIVE | SOAP_XML_TREE);
    if (!soap)
        return nullptr;
    std::call_once(gsoap_http_taken, [soap] { gsoap_http = {soap->fparse, soap->fresponse}; });
    soap->recv_timeout = io_timeout_seconds;
    soap->send_timeout = io_timeout_seconds;
    soap->transfer_timeout = transfer_timeout_seconds;
    soap->recv_maxlength = max_message_bytes;
    soap->maxlevel = max_nesting_depth;
    soap->fparse = parse_and_route;
    soap->fresponse = respond_with_fault_status;
    soap->fclosesocket = keep_socket_open;
    soap->fshutdownsocket = keep_socket_whole;
    return soap;
}
