/*
 * Connects the class gSOAP generates for the ONVIF device binding to the functions that do the
 * work. Each operation override passes its request and response to service_class_call, together
 * with the operation's qualified name and the matching device function, so no operation logic
 * lives here. The one piece of state the class adds is the SOAP version of the request, which the
 * init override passes on. The host gets at the service through two functions: one describes it,
 * the other makes a dispatcher for the class.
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

// An identifier compared as text, not a location to fetch, so it must match the ONVIF schema to
// the letter.
const char device_service_namespace[] = "http://www.onvif.org/ver10/device/wsdl";
// Written without a leading slash. The registration below gives this one path twice.
const char device_service_path[] = "onvif/device_service";

namespace {

// An operation of the binding without an override here keeps the generated default. A new one
// needs a declaration in device_operations.h, an override here and its tds: name.
class device_service : public DeviceBindingService
{
  public:
    // version: the SOAP version of the request's envelope, taken before the
    // generated constructor resets it with the namespace table.
    device_service(struct soap *soap, short version) : DeviceBindingService(soap), request_version(version)
    {
    }

    // Calls made while the base constructor runs do not reach this override, as the derived part
    // does not exist yet. It takes effect on later calls, when request_version has been set.
    void DeviceBindingService_init(soap_mode imode, soap_mode omode) override
    {
        service_class_init(soap, imode, omode, request_version);
    }

    // The pattern for the operations that follow. The result goes back to the gSOAP code
    // unchanged: SOAP_OK sends the response, anything else a fault. The compiler cannot check the
    // name in the string, so an override made by copying must change the string as well as the
    // function.
    int GetSystemDateAndTime(_tds__GetSystemDateAndTime *request,
                             _tds__GetSystemDateAndTimeResponse *response) override
    {
        return service_class_call(soap, "tds:GetSystemDateAndTime", device_get_system_date_and_time, request, response);
    }

    // Reports the services of the whole device, not just this one, which is why clients tend to
    // call it early.
    int GetServices(_tds__GetServices *request, _tds__GetServicesResponse *response) override
    {
        return service_class_call(soap, "tds:GetServices", device_get_services, request, response);
    }

    int GetCapabilities(_tds__GetCapabilities *request, _tds__GetCapabilitiesResponse *response) override
    {
        return service_class_call(soap, "tds:GetCapabilities", device_get_capabilities, request, response);
    }

    // This operation exists in other ONVIF services too, each with its own namespace. The tds:
    // prefix in the name is what marks the device service's own.
    int GetServiceCapabilities(_tds__GetServiceCapabilities *request,
                               _tds__GetServiceCapabilitiesResponse *response) override
    {
        return service_class_call(soap, "tds:GetServiceCapabilities", device_get_service_capabilities, request, response);
    }

    // The work is in device_information.cpp, which answers with five texts or a fault.
    int GetDeviceInformation(_tds__GetDeviceInformation *request,
                             _tds__GetDeviceInformationResponse *response) override
    {
        return service_class_call(soap, "tds:GetDeviceInformation", device_get_device_information, request, response);
    }

    // The only read among the scope operations; the three that change scopes are further down.
    int GetScopes(_tds__GetScopes *request, _tds__GetScopesResponse *response) override
    {
        return service_class_call(soap, "tds:GetScopes", device_get_scopes, request, response);
    }

    int GetEndpointReference(_tds__GetEndpointReference *request,
                             _tds__GetEndpointReferenceResponse *response) override
    {
        return service_class_call(soap, "tds:GetEndpointReference", device_get_endpoint_reference, request, response);
    }

    int GetUsers(_tds__GetUsers *request, _tds__GetUsersResponse *response) override
    {
        return service_class_call(soap, "tds:GetUsers", device_get_users, request, response);
    }

    int CreateUsers(_tds__CreateUsers *request, _tds__CreateUsersResponse *response) override
    {
        return service_class_call(soap, "tds:CreateUsers", device_create_users, request, response);
    }

    int DeleteUsers(_tds__DeleteUsers *request, _tds__DeleteUsersResponse *response) override
    {
        return service_class_call(soap, "tds:DeleteUsers", device_delete_users, request, response);
    }

    // The name is singular, but the ONVIF request can carry several users.
    int SetUser(_tds__SetUser *request, _tds__SetUserResponse *response) override
    {
        return service_class_call(soap, "tds:SetUser", device_set_user, request, response);
    }

    // This and the six getters after it report the host's network as it is. The setters that
    // follow them lead to functions that answer with a fault, so what is read here is not changed
    // through this service.
    int GetNetworkInterfaces(_tds__GetNetworkInterfaces *request, _tds__GetNetworkInterfacesResponse *response) override
    {
        return service_class_call(soap, "tds:GetNetworkInterfaces", device_get_network_interfaces, request, response);
    }

    int GetHostname(_tds__GetHostname *request, _tds__GetHostnameResponse *response) override
    {
        return service_class_call(soap, "tds:GetHostname", device_get_hostname, request, response);
    }

    int GetDNS(_tds__GetDNS *request, _tds__GetDNSResponse *response) override
    {
        return service_class_call(soap, "tds:GetDNS", device_get_dns, request, response);
    }

    int GetNTP(_tds__GetNTP *request, _tds__GetNTPResponse *response) override
    {
        return service_class_call(soap, "tds:GetNTP", device_get_ntp, request, response);
    }

    int GetNetworkProtocols(_tds__GetNetworkProtocols *request, _tds__GetNetworkProtocolsResponse *response) override
    {
        return service_class_call(soap, "tds:GetNetworkProtocols", device_get_network_protocols, request, response);
    }

    int GetNetworkDefaultGateway(_tds__GetNetworkDefaultGateway *request, _tds__GetNetworkDefaultGatewayResponse *response) override
    {
        return service_class_call(soap, "tds:GetNetworkDefaultGateway", device_get_network_default_gateway, request, response);
    }

    int GetZeroConfiguration(_tds__GetZeroConfiguration *request, _tds__GetZeroConfigurationResponse *response) override
    {
        return service_class_call(soap, "tds:GetZeroConfiguration", device_get_zero_configuration, request, response);
    }

    // Goes through service_class_call even though the answer is a fault, because access is settled
    // before the device function is called. A requester without access is thus told that, not that
    // the setting is unsupported.
    int SetHostname(_tds__SetHostname *request, _tds__SetHostnameResponse *response) override
    {
        return service_class_call(soap, "tds:SetHostname", device_set_hostname, request, response);
    }

    // A separate ONVIF operation from SetHostname, with request and response types of its own: it
    // says whether the name comes from DHCP and carries no name.
    int SetHostnameFromDHCP(_tds__SetHostnameFromDHCP *request, _tds__SetHostnameFromDHCPResponse *response) override
    {
        return service_class_call(soap, "tds:SetHostnameFromDHCP", device_set_hostname_from_dhcp, request, response);
    }

    int SetDNS(_tds__SetDNS *request, _tds__SetDNSResponse *response) override
    {
        return service_class_call(soap, "tds:SetDNS", device_set_dns, request, response);
    }

    int SetNTP(_tds__SetNTP *request, _tds__SetNTPResponse *response) override
    {
        return service_class_call(soap, "tds:SetNTP", device_set_ntp, request, response);
    }

    int SetNetworkInterfaces(_tds__SetNetworkInterfaces *request, _tds__SetNetworkInterfacesResponse *response) override
    {
        return service_class_call(soap, "tds:SetNetworkInterfaces", device_set_network_interfaces, request, response);
    }

    int SetNetworkProtocols(_tds__SetNetworkProtocols *request, _tds__SetNetworkProtocolsResponse *response) override
    {
        return service_class_call(soap, "tds:SetNetworkProtocols", device_set_network_protocols, request, response);
    }

    int SetNetworkDefaultGateway(_tds__SetNetworkDefaultGateway *request, _tds__SetNetworkDefaultGatewayResponse *response) override
    {
        return service_class_call(soap, "tds:SetNetworkDefaultGateway", device_set_network_default_gateway, request, response);
    }

    int SetZeroConfiguration(_tds__SetZeroConfiguration *request, _tds__SetZeroConfigurationResponse *response) override
    {
        return service_class_call(soap, "tds:SetZeroConfiguration", device_set_zero_configuration, request, response);
    }

    // Replaces the configurable scopes as a whole, so those missing from the request are gone
    // afterwards. To keep them, a client uses AddScopes.
    int SetScopes(_tds__SetScopes *request, _tds__SetScopesResponse *response) override
    {
        return service_class_call(soap, "tds:SetScopes", device_set_scopes, request, response);
    }

    // Leaves the present scopes in place and appends the ones the device does not have yet.
    int AddScopes(_tds__AddScopes *request, _tds__AddScopesResponse *response) override
    {
        return service_class_call(soap, "tds:AddScopes", device_add_scopes, request, response);
    }

    // Unlike the other two scope changes, this one fills its response, with the scopes that were
    // removed.
    int RemoveScopes(_tds__RemoveScopes *request, _tds__RemoveScopesResponse *response) override
    {
        return service_class_call(soap, "tds:RemoveScopes", device_remove_scopes, request, response);
    }

    int GetDiscoveryMode(_tds__GetDiscoveryMode *request, _tds__GetDiscoveryModeResponse *response) override
    {
        return service_class_call(soap, "tds:GetDiscoveryMode", device_get_discovery_mode, request, response);
    }

    int SetDiscoveryMode(_tds__SetDiscoveryMode *request, _tds__SetDiscoveryModeResponse *response) override
    {
        return service_class_call(soap, "tds:SetDiscoveryMode", device_set_discovery_mode, request, response);
    }

    // A whole request can pass without the host's clock moving: the device keeps the type, the
    // zone and the daylight flag, and recordings go on following the host.
    int SetSystemDateAndTime(_tds__SetSystemDateAndTime *request, _tds__SetSystemDateAndTimeResponse *response) override
    {
        return service_class_call(soap, "tds:SetSystemDateAndTime", device_set_system_date_and_time, request, response);
    }

  private:
    // Comes from a constructor parameter, not from soap, because the base constructor runs before
    // members are initialised and by then the value in soap has been reset. The parameter was
    // evaluated before that.
    const short request_version;
};

} // namespace

// The static is built on the first call, once even when threads race for it, and the reference
// stays valid until the process exits.
const service_registration &device_service_registration(void)
{
    // Filled by position, so the order has to follow the fields of service_registration. The
    // version numbers go major first, and the last two entries are left null.
    static const service_registration device = {device_service_namespace,
                                                {device_service_path, device_service_path},
                                                device_service_capabilities_serialize,
                                                device_service_version_major,
                                                device_service_version_minor,
                                                nullptr,
                                                nullptr};
    return device;
}

// The class is in an unnamed namespace, so other code cannot name it; this function is its way
// out, with the type as the template's only argument.
service_dispatcher device_service_dispatcher(void)
{
    return service_class_dispatcher<device_service>();
}
