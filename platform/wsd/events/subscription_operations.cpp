// CreatePullPointSubscription and what a subscription's manager answers
// beside its pulls: SetSynchronizationPoint, Renew, Unsubscribe.
#include "event_filter.h"
#include "event_operations.h"
#include "host_faults.h"
#include "pull_points.h"
#include "recording/recording_records.h"
#include "soap_new.h"
#include "subscription_address.h"
#include "termination_time.h"


int event_create_pull_point_subscription(struct soap *soap, _tev__CreatePullPointSubscription *request,
                                         _tev__CreatePullPointSubscriptionResponse *response)
{
    event_filter filter;
    // The filter and the time are read first, so a refused request creates nothing and pushes out
    // no older subscription.
    if (event_filter_read(soap, request->Filter, filter_faults::notification, &filter) != SOAP_OK)
        return SOAP_FAULT;
    // One reading of the clock serves both the termination time and the CurrentTime answered, so
    // their difference is the lifetime granted.
    const gint64 now = g_get_real_time();
    gint64 termination = 0;
    if (!termination_time_read(request->InitialTerminationTime, now, &termination))
        return termination_time_fault(soap, "wsnt:UnacceptableInitialTerminationTimeFault", now,
                                      "The initial termination time is not a time to come");
    std::string token;
    pull_points_create(subscription_requester(soap), std::move(filter), termination, &token);
    const std::string address = subscription_address(soap, token);
    // The address is built from the token, so the subscription exists before it is known to be
    // reachable; without an address it is taken away again, as the client would have no way to
    // name it.
    if (address.empty())
    {
        pull_points_unsubscribe(token, subscription_requester(soap));
        return SOAP_FAULT;
    }
    response->SubscriptionReference.Address = soap_copy_text(soap, address.c_str());
    response->wsnt__CurrentTime = date_time_of_us(now);
    response->wsnt__TerminationTime = date_time_of_us(termination);
    return SOAP_OK;
}

int event_set_synchronization_point(struct soap *soap, _tev__SetSynchronizationPoint *,
                                    _tev__SetSynchronizationPointResponse *)
{
    std::string token, user;
    if (!subscription_of_request(soap, &token, &user))
        return subscription_fault_unknown(soap);
    // The properties are put in the queue, or handed to a pull already waiting; this answer itself
    // carries none of them.
    return pull_points_synchronize(token, user) ? SOAP_OK : subscription_fault_unknown(soap);
}

int event_renew(struct soap *soap, _wsnt__Renew *request, _wsnt__RenewResponse *response)
{
    std::string token, user;
    if (!subscription_of_request(soap, &token, &user))
        return subscription_fault_resource_unknown(soap);
    const gint64 now = g_get_real_time();
    gint64 termination = 0;
    if (!termination_time_read(request->TerminationTime, now, &termination))
        return termination_time_fault(soap, "wsnt:UnacceptableTerminationTimeFault", now,
                                      "The termination time is not a time to come");
    // The subscription is looked up only here, so an unacceptable time is faulted first even when
    // the subscription is unknown.
    if (!pull_points_renew(token, user, termination))
        return subscription_fault_resource_unknown(soap);
    response->TerminationTime = date_time_of_us(termination);
    // CurrentTime is a pointer in this response, so its value is allocated in the context, to last
    // until the answer is written.
    response->CurrentTime = soap_new_zeroed<xsd__dateTime>(soap);
    *response->CurrentTime = date_time_of_us(now);
    return SOAP_OK;
}

int event_unsubscribe(struct soap *soap, _wsnt__Unsubscribe *, _wsnt__UnsubscribeResponse *)
{
    std::string token, user;
    if (!subscription_of_request(soap, &token, &user))
        return subscription_fault_resource_unknown(soap);
    // A pull still waiting on the subscription is answered, without messages, before this returns.
    return pull_points_unsubscribe(token, user) ? SOAP_OK : subscription_fault_resource_unknown(soap);
}
