// PullMessages: the messages there are, or a wait for them that holds the
// connection suspended and no thread; the answer is then written on a
// context of its own, since the request's is gone by then.
#include <algorithm>
#include <memory>
#include <string>

#include "answer_addressing.h"
#include "base_fault.h"
#include "duration/duration.h"
#include "event_operations.h"
#include "host_faults.h"
#include "later_answer.h"
#include "notification_messages.h"
#include "pull_points.h"
#include "soap_context_ptr.h"
#include "soap_exchange.h"
#include "soap_memory_io.h"
#include "subscription_address.h"

namespace {

// The most messages one answer carries, whatever the limit asked.
constexpr int most_messages_per_answer = 1000;

// The envelope of a pull answer written after the request's context is gone;
// request_id empty when the request had no MessageID.
http_answer late_answer(short version, const std::string &request_id, const pulled &given)
{
    http_answer answer;
    soap_context_ptr context(soap_new2(SOAP_C_UTFSTRING | SOAP_XML_TREE, SOAP_C_UTFSTRING | SOAP_XML_TREE));
    struct soap *soap = context.get();
    if (!soap)
    {
        answer.status = 503;
        return answer;
    }
    soap_set_namespaces(soap, namespaces);
    soap_set_version(soap, version);
    // Output goes straight into answer.body, which is outside the context and so outlives its
    // cleanup. io is a local reached through data[0], so it must stay in scope until sending ends.
    soap_memory_io io = {nullptr, 0, &answer.body};
    soap->data[0] = &io;
    soap_memory_io_hook(soap);
    _tev__PullMessagesResponse response{};
    notification_messages_fill(soap, given.messages, given.termination_us, &response);
    answer_addressing_set(soap, pull_messages_answer_action, request_id.empty() ? nullptr : request_id.c_str());
    soap_serializeheader(soap);
    soap_serialize__tev__PullMessagesResponse(soap, &response);
    // The steps write the envelope in document order, and && stops at the first that fails; a
    // failure becomes a 500 with an empty body, so half an envelope is never handed on.
    const bool written = soap_begin_send(soap) == SOAP_OK && soap_envelope_begin_out(soap) == SOAP_OK &&
                         soap_putheader(soap) == SOAP_OK && soap_body_begin_out(soap) == SOAP_OK &&
                         soap_put__tev__PullMessagesResponse(soap, &response, "tev:PullMessagesResponse",
                                                             nullptr) == SOAP_OK &&
                         soap_body_end_out(soap) == SOAP_OK && soap_envelope_end_out(soap) == SOAP_OK &&
                         soap_end_send(soap) == SOAP_OK;
    // The pointer to the local io is taken back before the cleanup. gSOAP wants soap_destroy ahead
    // of soap_end: the first deletes managed objects, the second the remaining data.
    soap->data[0] = nullptr;
    soap_destroy(soap);
    soap_end(soap);
    answer.status = written ? 200 : 500;
    answer.content_type =
        version == 1 ? "text/xml; charset=utf-8" : "application/soap+xml; charset=utf-8";
    if (!written)
        answer.body.clear();
    return answer;
}

// ONVIF Core: a Timeout above the longest wait is refused with both upper
// limits; a MessageLimit above its own is only cut.
int fault_timeout_too_long(struct soap *soap)
{
    // With the default longest wait of 60000000 microseconds the detail reads PT60S and 1000; the
    // division drops any part of a second.
    g_autofree gchar *detail = g_strdup_printf(
        "<tev:PullMessagesFaultResponse xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\">"
        "<tev:MaxTimeout>PT%" G_GINT64_FORMAT "S</tev:MaxTimeout><tev:MaxMessageLimit>%d</tev:MaxMessageLimit>"
        "</tev:PullMessagesFaultResponse>",
        pull_points_longest_wait_us() / G_USEC_PER_SEC, most_messages_per_answer);
    return soap_fault_with_detail(soap, true, "ter:InvalidArgVal", "Timeout is longer than the device waits", detail);
}

} // namespace

int event_pull_messages(struct soap *soap, _tev__PullMessages *request, _tev__PullMessagesResponse *response)
{
    std::string token, user;
    if (!subscription_of_request(soap, &token, &user))
        return subscription_fault_unknown(soap);
    gint64 seconds = 0;
    // The null test comes first, so a missing Timeout is refused without being parsed. Zero
    // passes, and makes the pull answer at once with whatever is queued.
    if (!request->Timeout || wsd_parse_xsd_durationl(request->Timeout, &seconds) != DURATION_OK || seconds < 0)
        return soap_fault_invalid_argument(soap, "Timeout is no duration of zero or more");
    // Compared in whole seconds: with a longest wait of 60, 60 passes and 61 is refused. The bound
    // also keeps the later multiplication by G_USEC_PER_SEC within 64 bits.
    if (seconds > pull_points_longest_wait_us() / G_USEC_PER_SEC)
        return fault_timeout_too_long(soap);
    if (request->MessageLimit < 0)
        return soap_fault_invalid_argument(soap, "MessageLimit is below zero");
    // Zero or more by now, so the cast cannot turn a negative into a huge size: 5000 becomes 1000,
    // 20 stays 20, and 0 gives an answer without messages at once.
    const size_t limit = static_cast<size_t>(std::min(request->MessageLimit, most_messages_per_answer));
    // What the later answer needs is copied out now, the request id into a string of its own, as
    // the callback may run when this context is gone.
    const short version = soap->version;
    const char *request_id = answer_addressing_request_id(soap);
    const std::string later_request_id = request_id ? request_id : "";
    auto later = std::make_shared<http_later_answer>();
    pulled now;
    switch (pull_points_pull(token, user, limit, seconds * G_USEC_PER_SEC, &now,
                             [later, version, later_request_id](const pulled &given) {
                                 later->give(late_answer(version, later_request_id, given));
                             }))
    {
    case pull_point_outcome::unknown:
        return subscription_fault_unknown(soap);
    case pull_point_outcome::busy:
        return base_fault_record(soap, "wsnt:UnableToGetMessagesFault",
                                 "Another PullMessages waits on this subscription", g_get_real_time());
    case pull_point_outcome::waiting:
        // The pull points' lock is already let go here, so the timer or an event may have run the
        // callback before this line; callback and exchange share one object, whichever comes
        // first.
        soap_exchange_answer_later(soap, later);
        return SOAP_OK;
    case pull_point_outcome::answered:
        break;
    }
    notification_messages_fill(soap, now.messages, now.termination_us, response);
    return SOAP_OK;
}
