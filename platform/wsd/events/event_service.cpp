#include "event_service.h"

#include "device_service.h"
#include "event_operations.h"
#include "service_class.h"
// The generated class's default operations leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "soapEventBindingService.h"
#pragma GCC diagnostic pop

const char event_service_namespace[] = "http://www.onvif.org/ver10/events/wsdl";
const char event_service_path[] = "onvif/event_service";

namespace {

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
        return service_class_call(soap, "tev:GetServiceCapabilities", event_get_service_capabilities, request,
                                  response);
    }

    int GetEventProperties(_tev__GetEventProperties *request, _tev__GetEventPropertiesResponse *response) override
    {
        return service_class_call(soap, "tev:GetEventProperties", event_get_event_properties, request, response);
    }

    int CreatePullPointSubscription(_tev__CreatePullPointSubscription *request,
                                    _tev__CreatePullPointSubscriptionResponse *response) override
    {
        return service_class_call(soap, "tev:CreatePullPointSubscription", event_create_pull_point_subscription,
                                  request, response);
    }

    int PullMessages(_tev__PullMessages *request, _tev__PullMessagesResponse *response) override
    {
        return service_class_call(soap, "tev:PullMessages", event_pull_messages, request, response);
    }

    int SetSynchronizationPoint(_tev__SetSynchronizationPoint *request,
                                _tev__SetSynchronizationPointResponse *response) override
    {
        return service_class_call(soap, "tev:SetSynchronizationPoint", event_set_synchronization_point, request,
                                  response);
    }

    int Renew(_wsnt__Renew *request, _wsnt__RenewResponse *response) override
    {
        return service_class_call(soap, "tev:Renew", event_renew, request, response);
    }

    int Unsubscribe(_wsnt__Unsubscribe *request, _wsnt__UnsubscribeResponse *response) override
    {
        return service_class_call(soap, "tev:Unsubscribe", event_unsubscribe, request, response);
    }

  private:
    const short request_version;
};

} // namespace

const service_registration &event_service_registration(void)
{
    static const service_registration events = {event_service_namespace,
                                                {event_service_path, event_service_path},
                                                event_service_capabilities_serialize,
                                                device_service_version_major,
                                                device_service_version_minor,
                                                nullptr,
                                                nullptr};
    return events;
}

service_dispatcher event_service_dispatcher(void)
{
    return service_class_dispatcher<event_service>();
}
