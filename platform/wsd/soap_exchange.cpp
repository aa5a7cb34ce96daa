#include "soap_exchange.h"

#include <string.h>

#include "dispatch.h"
#include "host_faults.h"
#include "security.h"
#include "soap_context_ptr.h"
#include "xml_text_check.h"

namespace {

http_limits configured;

// The request body and the answer being written, for the context's I/O hooks.
struct exchange_io
{
    const std::string *input;
    size_t consumed;
    std::string *output;
    int status;
    bool soap_11; // the answer's envelope, known once the answer begins
};

exchange_io *io_of(struct soap *soap)
{
    return static_cast<exchange_io *>(soap->data[0]);
}

size_t read_body(struct soap *soap, char *buffer, size_t size)
{
    exchange_io *io = io_of(soap);
    const size_t left = io->input->size() - io->consumed;
    const size_t taken = size < left ? size : left;
    memcpy(buffer, io->input->data() + io->consumed, taken);
    io->consumed += taken;
    return taken;
}

int write_answer(struct soap *soap, const char *data, size_t length)
{
    io_of(soap)->output->append(data, length);
    return SOAP_OK;
}

// gSOAP writes the envelope in the namespace its table holds for SOAP-ENV
// (the request's, for a SOAP 1.1 one); soap->version is 2 again by then.
bool writes_soap_11(const struct soap *soap)
{
    const struct Namespace *envelope = soap->local_namespaces;
    if (!envelope || !envelope->id)
        return soap->version == 1;
    const char *written = envelope->out ? envelope->out : envelope->ns;
    return written && strcmp(written, "http://schemas.xmlsoap.org/soap/envelope/") == 0;
}

// gSOAP would write the status line and headers here: the server does. Only
// the status is kept; every fault a sender caused is a 400.
int record_status(struct soap *soap, int status, ULONG64)
{
    if (status == SOAP_FAULT)
        status = soap_fault_http_status(soap);
    else if (status < 100 || status > 599)
        status = 200;
    io_of(soap)->status = status;
    io_of(soap)->soap_11 = writes_soap_11(soap);
    return SOAP_OK;
}

// The body is the envelope alone: text that looks like HTTP headers is not
// read as such.
int refuse_http_headers(struct soap *soap)
{
    return soap->error = SOAP_SYNTAX_ERROR;
}

struct soap *new_context(void)
{
    const soap_mode text = SOAP_C_UTFSTRING | SOAP_XML_TREE;
    struct soap *soap = soap_new2(text | SOAP_XML_STRICT, text);
    if (!soap)
        return nullptr;
    soap->maxlevel = configured.xml_depth;
    soap->recv_maxlength = configured.body_bytes;
    soap->frecv = read_body;
    soap->fsend = write_answer;
    soap->fresponse = record_status;
    soap->fparse = refuse_http_headers;
    wsd_security_attach(soap);
    return soap;
}

struct soap *thread_context(void)
{
    thread_local soap_context_ptr context(new_context());
    return context.get();
}

// A body that is no well-formed UTF-8, holds a character XML forbids, or
// nests deeper than allowed is refused before gSOAP reads it: gSOAP would cut
// text at a &#0; and does not count the depth of elements it skips.
bool refused_before_decoding(struct soap *soap, const std::string &body)
{
    const xml_text_result checked = xml_text_check(body.data(), body.size(), configured.xml_depth);
    if (checked == XML_TEXT_OK)
        return false;
    soap->version = 2;
    soap_fault_ill_formed_request(soap, xml_text_result_text(checked));
    soap_send_fault(soap);
    return true;
}

const char *content_type_of(bool soap_11)
{
    return soap_11 ? "text/xml; charset=utf-8" : "application/soap+xml; charset=utf-8";
}

} // namespace

void soap_exchange_configure(const http_limits &limits)
{
    configured = limits;
}

void soap_exchange_serve(const http_request &request, http_answer *answer)
{
    struct soap *soap = thread_context();
    if (!soap)
    {
        answer->status = 503;
        return;
    }
    exchange_io io = {&request.body, 0, &answer->body, 200, false};
    soap->data[0] = &io;
    soap->user = const_cast<http_request *>(&request);
    const wsd_http_credentials credentials = {request.method.c_str(), request.path.c_str(),
                                              request.authorization.c_str(), request.client_address.c_str()};
    wsd_security_begin_request(soap, &credentials);
    if (!refused_before_decoding(soap, request.body))
        dispatch_serve_request(soap, request.path.c_str());
    answer->status = static_cast<unsigned>(io.status);
    answer->content_type = content_type_of(io.soap_11);
    wsd_security_answer_headers(soap, &answer->status, &answer->headers);
    soap->user = nullptr;
    soap->data[0] = nullptr;
    soap_destroy(soap);
    soap_end(soap);
}
