/*
 * Writes and reads back the query that names a subscription: the token goes out behind a fixed key
 * in the address, and is cut from behind the same key when a request arrives, paired with the
 * requesting user.
 */
#include "subscription_address.h"

#include <glib.h>

#include "base_fault.h"

#include "event_service.h"
#include "host_faults.h"
#include "security.h"
#include "service_xaddr.h"
#include "soap_exchange.h"

namespace {

const char query_key[] = "subscription=";

} // namespace

std::string subscription_address(struct soap *soap, const std::string &token)
{
    const std::string address = request_device_address(soap);
    if (address.empty())
        return {};
    return service_xaddr(address, event_service_registration()) + "?" + query_key + token;
}

std::string subscription_requester(struct soap *soap)
{
    return wsd_security_requester_summary(soap).user;
}

int subscription_fault_unknown(struct soap *soap)
{
    return soap_fault_invalid_argument(soap, "The subscription is unknown or has ended");
}

int subscription_fault_resource_unknown(struct soap *soap)
{
    return base_fault_record(soap, "wsrf-r:ResourceUnknownFault", "The subscription is unknown or has ended",
                             g_get_real_time());
}

bool subscription_of_request(struct soap *soap, std::string *token, std::string *user)
{
    const http_request *request = soap_exchange_request(soap);
    const std::string query = request ? request->query : std::string();
    // The key must open the query; sizeof less one leaves out the terminating null, so
    // subscription=ab12 gives ab12, and the bare key gives an empty token.
    if (query.compare(0, sizeof query_key - 1, query_key) != 0)
        return false;
    *token = query.substr(sizeof query_key - 1);
    *user = subscription_requester(soap);
    return true;
}
