/*
 * Reads the request's MessageID and builds the answer's addressing header, with the header and its
 * strings allocated from the soap context.
 */
#include "answer_addressing.h"

#include "soapH.h"

const char pull_messages_answer_action[] =
    "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesResponse";

const char *answer_addressing_request_id(struct soap *soap)
{
    return soap->header ? soap->header->wsa5__MessageID : nullptr;
}

void answer_addressing_set(struct soap *soap, const char *action, const char *relates_to)
{
    SOAP_ENV__Header *header = soap_new_SOAP_ENV__Header(soap, -1);
    if (!header)
        return;
    header->wsa5__Action = soap_strdup(soap, action);
    header->wsa5__RelatesTo = relates_to ? soap_strdup(soap, relates_to) : nullptr;
    // Takes the place of the request's header, so its MessageID has to be fetched before this
    // call.
    soap->header = header;
}
