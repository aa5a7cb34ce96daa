#include "soap_exchange.h"

#include <string.h>

#include "access_log.h"
#include "dispatch.h"
#include "host_faults.h"
#include "later_answer.h"
#include "security.h"
#include "soap_faults.h"
#include "soap_context_ptr.h"
#include "soap_memory_io.h"
#include "xml_text_check.h"

namespace {

http_limits configured;

// What the answer's status line and headers need, for the status hook.
struct answer_state
{
    int status;
    short version; // the SOAP version of the answer, once it is begun
    std::shared_ptr<http_later_answer> later;
};

answer_state *state_of(struct soap *soap)
{
    return static_cast<answer_state *>(soap->data[1]);
}

// gSOAP would write the status line and headers here: the server does. Only
// the status is kept. gSOAP passes its error code when it sends a fault of
// its own (SOAP_MUSTUNDERSTAND, SOAP_VERSIONMISMATCH, ...), SOAP_FAULT for
// one a handler recorded: each gets the status of the fault.
int record_status(struct soap *soap, int status, ULONG64)
{
    if (status == SOAP_OK)
        status = 200;
    else if (status < 100 || status > 599)
        status = soap_fault_http_status(soap);
    state_of(soap)->status = status;
    state_of(soap)->version = soap->version;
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
    // Canonical output declares only the namespaces an answer uses, not the
    // whole table on every envelope. The answer is stored whole (set per
    // request), which spares gSOAP a pass that only counts its length for a
    // Content-Length the server sets anyway.
    struct soap *soap = soap_new2(text | SOAP_XML_STRICT, text | SOAP_XML_CANONICAL);
    if (!soap)
        return nullptr;
    // Nesting is bounded by the pre-check, over the whole envelope; gSOAP's
    // own bound would also cut the answers it writes.
    soap->recv_maxlength = configured.body_bytes;
    soap_memory_io_hook(soap);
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

// Whether the body opens with markup, after a byte order mark and blanks.
// gSOAP reads a body opening with "--" as MIME parts and one opening with a
// DIME record as DIME, attachments and all: the body is the envelope alone.
bool opens_with_markup(const std::string &body)
{
    static const std::string byte_order_mark = "\xEF\xBB\xBF";
    const size_t start = body.compare(0, byte_order_mark.size(), byte_order_mark) == 0 ? byte_order_mark.size() : 0;
    const size_t first = body.find_first_not_of(" \t\r\n", start);
    return first != std::string::npos && body[first] == '<';
}

// A body that is no well-formed UTF-8, holds a character XML forbids, or
// nests deeper than allowed is refused before gSOAP reads it: gSOAP would cut
// text at a &#0; and does not count the depth of elements it skips.
bool refused_before_decoding(struct soap *soap, const std::string &body)
{
    const xml_text_result checked = xml_text_check(body.data(), body.size(), configured.xml_depth);
    if (checked == XML_TEXT_OK && opens_with_markup(body))
        return false;
    soap->version = 2;
    soap_fault_ill_formed_request(soap, checked == XML_TEXT_OK ? "The request is no XML document"
                                                              : xml_text_result_text(checked));
    soap_send_fault(soap);
    return true;
}

// An empty body: the requester is challenged unless its HTTP credentials name
// a user, who is told the request is empty.
void answer_empty_request(struct soap *soap)
{
    soap->version = 2;
    if (wsd_security_refuse_anonymous(soap))
        soap_fault_generic(soap, GENERIC_FAULT_ACCESS_DENIED, nullptr);
    else
        soap_fault_ill_formed_request(soap, "The request has no envelope");
    soap_send_fault(soap);
}

bool is_blank(const std::string &text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

const char *content_type_of(short version)
{
    return version == 1 ? "text/xml; charset=utf-8" : "application/soap+xml; charset=utf-8";
}

// Operation names come from the requester: a line shows a bounded part.
constexpr size_t logged_name_bytes = 128;

void log_access(struct soap *soap, const http_request &request, const dispatched_operation &named,
                const http_answer &answer, gint64 started)
{
    if (!access_log_enabled())
        return;
    const wsd_requester_summary who = wsd_security_requester_summary(soap);
    access_log_write({request.client_address, who.user, who.authentication, named.service_namespace,
                      named.name.substr(0, logged_name_bytes), answer.status,
                      answer.status >= 400 ? soap_fault_subcodes(soap) : std::string(),
                      g_get_monotonic_time() - started});
}

} // namespace

const http_request *soap_exchange_request(struct soap *soap)
{
    return static_cast<const http_request *>(soap->user);
}

void soap_exchange_answer_later(struct soap *soap, std::shared_ptr<http_later_answer> later)
{
    state_of(soap)->later = std::move(later);
}

void soap_exchange_configure(const http_limits &limits)
{
    configured = limits;
}

void soap_exchange_serve(const http_request &request, http_answer *answer)
{
    const gint64 started = g_get_monotonic_time();
    struct soap *soap = thread_context();
    if (!soap)
    {
        answer->status = 503;
        return;
    }
    // gSOAP drops the store mode from the context once it has sent a stored
    // answer; without it the next answer would be serialised twice.
    soap_set_omode(soap, SOAP_IO_STORE);
    soap_memory_io io = {&request.body, 0, &answer->body};
    answer_state state = {200, 2, nullptr};
    soap->data[0] = &io;
    soap->data[1] = &state;
    soap->user = const_cast<http_request *>(&request);
    const wsd_http_credentials credentials = {request.method.c_str(), request.path.c_str(),
                                              request.authorization.c_str(), request.client_address.c_str()};
    wsd_security_begin_request(soap, &credentials);
    dispatched_operation named;
    if (is_blank(request.body))
        answer_empty_request(soap);
    else if (!refused_before_decoding(soap, request.body))
        dispatch_serve_request(soap, request.path.c_str(), &named);
    answer->status = static_cast<unsigned>(state.status);
    answer->content_type = content_type_of(state.version);
    wsd_security_answer_headers(soap, &answer->status, &answer->headers);
    if (state.later)
    {
        answer->later = std::move(state.later);
        answer->body.clear();
    }
    log_access(soap, request, named, *answer, started);
    soap->user = nullptr;
    soap->data[0] = nullptr;
    soap->data[1] = nullptr;
    soap_destroy(soap);
    soap_end(soap);
}
