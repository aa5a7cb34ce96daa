/*
 * Joins gSOAP's generated binding class to the event operations and gives their answers
 * WS-Addressing headers. A request enters through the dispatcher, which notes its message id and
 * runs event_service; the method gSOAP picks passes its operation to addressed_call. Success is
 * addressed in addressed_call, where the output action is known, and faults in the dispatcher,
 * which also sees those raised before an operation is reached. The registration tells the host the
 * namespace, path, version and capabilities of the service.
 */
#include "event_service.h"

#include <string.h>

#include <string>

#include "answer_addressing.h"
#include "device_service.h"
#include "event_operations.h"
#include "host_faults.h"
#include "service_class.h"
// The generated class's default operations leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "soapEventBindingService.h"
#pragma GCC diagnostic pop

const char event_service_namespace[] = "http://www.onvif.org/ver10/events/wsdl";
const char event_service_path[] = "onvif/event_service";

namespace {

// The output actions are these prefixes with the response's name joined on, so the closing slash
// is needed: the first one gives an action ending in EventPortType/GetEventPropertiesResponse.
const char event_port_actions[] = "http://www.onvif.org/ver10/events/wsdl/EventPortType/";
const char pull_point_actions[] = "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/";
// WS-BaseNotification's WSDL names no actions: WS-Addressing's defaults.
const char subscription_manager_actions[] = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/";
// ONVIF Core has every fault of the event service carry this action.
const char fault_action[] = "http://www.w3.org/2005/08/addressing/soap/fault";
// Renew and Unsubscribe have their body elements in this namespace rather than in the service's
// own.
const char notification_namespace[] = "http://docs.oasis-open.org/wsn/b-2";

// Whether the body element names an operation of the event service's own
// namespace or of WS-BaseNotification's, served or not.
bool names_event_operation(struct soap *soap)
{
    // Looks up the namespace bound to the prefix of the element gSOAP read last. An element with
    // no namespace is not taken for an event operation.
    const char *element_namespace = soap_current_namespace_tag(soap, soap->tag);
    return element_namespace &&
           (strcmp(element_namespace, event_service_namespace) == 0 ||
            strcmp(element_namespace, notification_namespace) == 0);
}

// As service_class_call; an answer then carries its output action and
// RelatesTo. A pull answered later is addressed where it is written.
template <typename request_type, typename response_type>
int addressed_call(struct soap *soap, const char *action, const std::string &output_action,
                   int (*operation)(struct soap *, request_type *, response_type *), request_type *request,
                   response_type *response)
{
    // gSOAP keeps the header of the request and that of the answer in the same place, so the id is
    // taken before anything can write the answer's.
    const char *request_id = answer_addressing_request_id(soap);
    const int result = service_class_call(soap, action, operation, request, response);
    // Other results go back as they are: the dispatcher addresses the faults, and a pull still
    // waiting has no answer to address yet.
    if (result == SOAP_OK)
        answer_addressing_set(soap, output_action.c_str(), request_id);
    return result;
}

// The overrides differ only in the action name, the output action and the function called. A new
// operation needs an override here, or the generated default answers it.
class event_service : public EventBindingService
{
  public:
    // version: the SOAP version of the request, as for the device service.
    event_service(struct soap *soap, short version) : EventBindingService(soap), request_version(version)
    {
    }

    void EventBindingService_init(soap_mode imode, soap_mode omode) override
    {
        service_class_init(soap, imode, omode, request_version);
    }

    int GetServiceCapabilities(_tev__GetServiceCapabilities *request,
                               _tev__GetServiceCapabilitiesResponse *response) override
    {
        return addressed_call(soap, "tev:GetServiceCapabilities",
                              std::string(event_port_actions) + "GetServiceCapabilitiesResponse",
                              event_get_service_capabilities, request, response);
    }

    int GetEventProperties(_tev__GetEventProperties *request, _tev__GetEventPropertiesResponse *response) override
    {
        return addressed_call(soap, "tev:GetEventProperties",
                              std::string(event_port_actions) + "GetEventPropertiesResponse",
                              event_get_event_properties, request, response);
    }

    int CreatePullPointSubscription(_tev__CreatePullPointSubscription *request,
                                    _tev__CreatePullPointSubscriptionResponse *response) override
    {
        return addressed_call(soap, "tev:CreatePullPointSubscription",
                              std::string(event_port_actions) + "CreatePullPointSubscriptionResponse",
                              event_create_pull_point_subscription, request, response);
    }

    int PullMessages(_tev__PullMessages *request, _tev__PullMessagesResponse *response) override
    {
        // The output action is a shared constant instead of text joined here, as a pull answered
        // later has to carry the same action from another place.
        return addressed_call(soap, "tev:PullMessages", pull_messages_answer_action, event_pull_messages, request,
                              response);
    }

    int SetSynchronizationPoint(_tev__SetSynchronizationPoint *request,
                                _tev__SetSynchronizationPointResponse *response) override
    {
        // Uses the pull point port type, unlike the three operations above that belong to the
        // event port type.
        return addressed_call(soap, "tev:SetSynchronizationPoint",
                              std::string(pull_point_actions) + "SetSynchronizationPointResponse",
                              event_set_synchronization_point, request, response);
    }

    int Renew(_wsnt__Renew *request, _wsnt__RenewResponse *response) override
    {
        // The action name has the tev prefix although the element is one of WS-BaseNotification;
        // only the output action follows the latter's naming.
        return addressed_call(soap, "tev:Renew", std::string(subscription_manager_actions) + "RenewResponse",
                              event_renew, request, response);
    }

    int Unsubscribe(_wsnt__Unsubscribe *request, _wsnt__UnsubscribeResponse *response) override
    {
        return addressed_call(soap, "tev:Unsubscribe",
                              std::string(subscription_manager_actions) + "UnsubscribeResponse", event_unsubscribe,
                              request, response);
    }

  private:
    const short request_version;
};

} // namespace

const service_registration &event_service_registration(void)
{
    // Made on the first call and kept for the life of the program, so the reference returned stays
    // valid. The version is the device service's.
    static const service_registration events = {event_service_namespace,
                                                {event_service_path, event_service_path},
                                                event_service_capabilities_serialize,
                                                device_service_version_major,
                                                device_service_version_minor,
                                                nullptr,
                                                nullptr};
    return events;
}

// A fault, whether the operation refused or the request could not be
// decoded, carries the fault action and RelatesTo; an operation of these
// namespaces that is not served is ActionNotSupported so addressed.
service_dispatcher event_service_dispatcher(void)
{
    // The class dispatcher is made once and kept in the closure, then used for each request.
    return [serve = service_class_dispatcher<event_service>()](struct soap *soap) {
        // Taken before serving, for the same reason as in addressed_call, and here also for
        // requests whose decoding fails.
        const char *request_id = answer_addressing_request_id(soap);
        int result = serve(soap);
        // An element of another namespace keeps SOAP_NO_METHOD, so the caller can tell that the
        // request was not for this service.
        if (result == SOAP_NO_METHOD && names_event_operation(soap))
            result = soap_fault_action_not_supported(soap);
        // Codes from SOAP_STOP (1000) up tell gSOAP that no answer is to be sent by the usual way,
        // so they are left alone. SOAP_FAULT (12) is below it and gets the fault action.
        if (result != SOAP_OK && result != SOAP_NO_METHOD && result < SOAP_STOP)
            answer_addressing_set(soap, fault_action, request_id);
        return result;
    };
}
