#include "request_context.h"

#include <mutex>

#include "connection_state.h"
#include "dispatch.h"
#include "host_faults.h"

namespace {

constexpr int io_timeout_seconds = 10;
constexpr int transfer_timeout_seconds = 30;
constexpr ULONG64 max_message_bytes = 64 * 1024;
constexpr unsigned max_nesting_depth = 32;

// gSOAP's own HTTP parser, response writer and socket reader, which the hooks wrap.
struct http_functions
{
    int (*parse)(struct soap *);
    int (*respond)(struct soap *, int, ULONG64);
    size_t (*receive)(struct soap *, char *, size_t);
};
http_functions gsoap_http;
std::once_flag gsoap_http_taken;

connection_state *connection_of(struct soap *soap)
{
    return static_cast<connection_state *>(soap->user);
}

int parse_and_route(struct soap *soap)
{
    int result = gsoap_http.parse(soap);
    if (result != SOAP_OK)
        return result;
    connection_state *connection = connection_of(soap);
    // What of the body is already buffered counts against Content-Length.
    const size_t buffered = soap->buflen - soap->bufidx;
    if (connection && soap->length > 0)
    {
        connection->body_bounded = true;
        connection->body_unread = soap->length > buffered ? static_cast<size_t>(soap->length - buffered) : 0;
        if (buffered > soap->length)
        {
            // Bytes behind the body (a pipelined request, or smuggled ones)
            // are not parsed as part of it: they are dropped, and the
            // connection ends with this request.
            soap->buflen = soap->bufidx + static_cast<size_t>(soap->length);
            soap->keep_alive = 0;
            connection->unread_input = true;
        }
    }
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

// Reads no further than the request's Content-Length: gSOAP itself would wait
// for more input after a body that ends inside the XML.
size_t receive_body(struct soap *soap, char *buffer, size_t size)
{
    connection_state *connection = connection_of(soap);
    if (!connection || !connection->body_bounded)
        return gsoap_http.receive(soap, buffer, size);
    if (connection->body_unread == 0)
        return 0;
    size_t got = gsoap_http.receive(soap, buffer, size < connection->body_unread ? size : connection->body_unread);
    connection->body_unread -= got;
    return got;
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
    std::call_once(gsoap_http_taken, [soap] { gsoap_http = {soap->fparse, soap->fresponse, soap->frecv}; });
    soap->recv_timeout = io_timeout_seconds;
    soap->send_timeout = io_timeout_seconds;
    soap->transfer_timeout = transfer_timeout_seconds;
    soap->recv_maxlength = max_message_bytes;
    soap->maxlevel = max_nesting_depth;
    soap->fparse = parse_and_route;
    soap->frecv = receive_body;
    soap->fresponse = respond_with_fault_status;
    soap->fclosesocket = keep_socket_open;
    soap->fshutdownsocket = keep_socket_whole;
    return soap;
}

void request_context_begin_request(struct soap *soap)
{
    // The next request's header is read without a bound.
    if (connection_state *connection = connection_of(soap))
        connection->body_bounded = false;
}

bool request_context_body_left_unread(struct soap *soap)
{
    const connection_state *connection = connection_of(soap);
    return connection && connection->body_left_unread();
}
