/*
 * Connects the generated SOAP binding for the device service to the functions that do the work.
 * The host gets two things from here: a registration that describes the service, and a dispatcher
 * made from the class below. A request reaches one of the class's overrides, which passes it
 * through service_class_call to the matching device_get function. The class itself keeps nothing
 * but the SOAP version of the request.
 */
#include "device_service.h"

#include "device_operations.h"
#include "service_capabilities.h"
#include "service_class.h"
// The generated class's default operations leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "soapDeviceBindingService.h"
#pragma GCC diagnostic pop

const char device_service_namespace[] = "http://www.onvif.org/ver10/device/wsdl";
const char device_service_path[] = "onvif/device_service";

namespace {

class device_service : public DeviceBindingService
{
  public:
    // version: the SOAP version of the request's envelope, taken before the
    // generated constructor resets it with the namespace table.
    device_service(struct soap *soap, short version) : DeviceBindingService(soap), request_version(version)
    {
    }

    // While the base constructor runs, a virtual call still reaches the base class's own version,
    // so this override serves only calls made once the object is past that stage. By then
    // request_version can be relied on.
    void DeviceBindingService_init(soap_mode imode, soap_mode omode) override
    {
        service_class_init(soap, imode, omode, request_version);
    }

    // The device_get functions expect access to have been granted already, so this override and
    // those below go through service_class_call and never call them directly. The quoted name is
    // plain text that the compiler cannot compare with the function beside it; keep the two in
    // step when adding an operation.
    int GetSystemDateAndTime(_tds__GetSystemDateAndTime *request,
                             _tds__GetSystemDateAndTimeResponse *response) override
    {
        return service_class_call(soap, "tds:GetSystemDateAndTime", device_get_system_date_and_time, request, response);
    }

    int GetServices(_tds__GetServices *request, _tds__GetServicesResponse *response) override
    {
        return service_class_call(soap, "tds:GetServices", device_get_services, request, response);
    }

    int GetCapabilities(_tds__GetCapabilities *request, _tds__GetCapabilitiesResponse *response) override
    {
        return service_class_call(soap, "tds:GetCapabilities", device_get_capabilities, request, response);
    }

    int GetServiceCapabilities(_tds__GetServiceCapabilities *request,
                               _tds__GetServiceCapabilitiesResponse *response) override
    {
        return service_class_call(soap, "tds:GetServiceCapabilities", device_get_service_capabilities, request, response);
    }

    int GetDeviceInformation(_tds__GetDeviceInformation *request,
                             _tds__GetDeviceInformationResponse *response) override
    {
        return service_class_call(soap, "tds:GetDeviceInformation", device_get_device_information, request, response);
    }

    int GetScopes(_tds__GetScopes *request, _tds__GetScopesResponse *response) override
    {
        return service_class_call(soap, "tds:GetScopes", device_get_scopes, request, response);
    }

    int GetEndpointReference(_tds__GetEndpointReference *request,
                             _tds__GetEndpointReferenceResponse *response) override
    {
        return service_class_call(soap, "tds:GetEndpointReference", device_get_endpoint_reference, request, response);
    }

  private:
    // Set from the constructor's parameter and not from the context, because the base class is
    // constructed before this member and has reset the version by then.
    const short request_version;
};

} // namespace

const service_registration &device_service_registration(void)
{
    // Built on the first call and kept for the life of the process, so callers may hold on to the
    // reference. The values are matched to the fields by position, so their order must follow the
    // struct.
    static const service_registration device = {device_service_namespace,
                                                {device_service_path, device_service_path},
                                                device_service_capabilities_serialize,
                                                device_service_version_major,
                                                device_service_version_minor,
                                                nullptr,
                                                nullptr};
    return device;
}

service_dispatcher device_service_dispatcher(void)
{
    // The class is local to this file, so this function is how other code gets a dispatcher for
    // it; builtin_services lists it next to the registration.
    return service_class_dispatcher<device_service>();
}
