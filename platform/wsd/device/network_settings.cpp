// The settings of the host's network: the device runs on a machine whose
// network it does not own, so it changes none of them and says so, rather
// than answer a success that changed nothing.
#include "device_operations.h"
#include "host_faults.h"

namespace {

constexpr char not_changed[] = "The device does not change the network settings of the host it runs on.";

int refused(struct soap *soap)
{
    return soap_fault_coded(soap, true, "ter:OperationProhibited", nullptr, not_changed);
}

} // namespace

// The one setting the operation's own fault covers: a name it cannot accept.
int device_set_hostname(struct soap *soap, _tds__SetHostname *, _tds__SetHostnameResponse *)
{
    return soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:InvalidHostname", not_changed);
}

int device_set_hostname_from_dhcp(struct soap *soap, _tds__SetHostnameFromDHCP *, _tds__SetHostnameFromDHCPResponse *)
{
    return refused(soap);
}

int device_set_dns(struct soap *soap, _tds__SetDNS *, _tds__SetDNSResponse *)
{
    return refused(soap);
}

int device_set_ntp(struct soap *soap, _tds__SetNTP *, _tds__SetNTPResponse *)
{
    return refused(soap);
}

int device_set_network_interfaces(struct soap *soap, _tds__SetNetworkInterfaces *,
                                  _tds__SetNetworkInterfacesResponse *)
{
    return refused(soap);
}

int device_set_network_protocols(struct soap *soap, _tds__SetNetworkProtocols *, _tds__SetNetworkProtocolsResponse *)
{
    return refused(soap);
}

int device_set_network_default_gateway(struct soap *soap, _tds__SetNetworkDefaultGateway *,
                                       _tds__SetNetworkDefaultGatewayResponse *)
{
    return refused(soap);
}

int device_set_zero_configuration(struct soap *soap, _tds__SetZeroConfiguration *,
                                  _tds__SetZeroConfigurationResponse *)
{
    return refused(soap);
}
