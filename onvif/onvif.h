// ONVIF types and operations spoken by the replay service, laid out as
// wsdl2h -d lays out the ONVIF schema: fields by their schema names, in schema
// order, xs:any as a count plus an array of DOM elements. soapcpp2 generates
// the bindings from this file at build time.

//gsoap tt   schema namespace: http://www.onvif.org/ver10/schema
//gsoap tt   schema elementForm: qualified
//gsoap tt   schema attributeForm: unqualified
//gsoap trp  schema namespace: http://www.onvif.org/ver10/replay/wsdl
//gsoap trp  schema elementForm: qualified
//gsoap trp  schema attributeForm: unqualified
// Fault subcodes are QNames in this namespace; declaring it makes every
// envelope bind the prefix.
//gsoap ter  schema namespace: http://www.onvif.org/ver10/error

#import "dom.h"
#import "wsse.h"

typedef char *xsd__anyURI;
typedef char *xsd__duration;
typedef char *tt__ReferenceToken;
typedef char *tt__FloatAttrList;

enum tt__StreamType
{
    tt__StreamType__RTP_Unicast = 0,
    tt__StreamType__RTP_Multicast = 1,
};

enum tt__TransportProtocol
{
    tt__TransportProtocol__UDP = 0,
    tt__TransportProtocol__TCP = 1,
    tt__TransportProtocol__RTSP = 2,
    tt__TransportProtocol__HTTP = 3,
};

struct tt__Transport
{
    enum tt__TransportProtocol Protocol 1;
    struct tt__Transport *Tunnel 0;
};

struct tt__StreamSetup
{
    enum tt__StreamType Stream 1;
    struct tt__Transport *Transport 0; // required by the schema; the handler refuses its absence
    $int __size 0;
    xsd__anyType *__any;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__ReplayConfiguration
{
    xsd__duration SessionTimeout 0; // required by the schema; the handler refuses its absence
    $int __size 0;
    xsd__anyType *__any;
    @xsd__anyAttribute __anyAttribute;
};

struct trp__Capabilities
{
    $int __size 0;
    xsd__anyType *__any;
    @bool ReversePlayback 0;
    @tt__FloatAttrList SessionTimeoutRange 0;
    @bool *RTP_USCORERTSP_USCORETCP 0; // _USCORE is a literal '_'; a plain '_' would be sent as '-'
    @xsd__anyAttribute __anyAttribute;
};

struct _trp__GetServiceCapabilities
{
};

struct _trp__GetServiceCapabilitiesResponse
{
    struct trp__Capabilities *Capabilities 1;
};

struct _trp__GetReplayUri
{
    // Required by the schema. Decoded as optional so that a request without
    // them reaches the handler and gets its ONVIF fault rather than a bare
    // validation error.
    struct tt__StreamSetup *StreamSetup 0;
    tt__ReferenceToken RecordingToken 0;
};

struct _trp__GetReplayUriResponse
{
    xsd__anyURI Uri 1;
};

struct _trp__SetReplayConfiguration
{
    struct tt__ReplayConfiguration *Configuration 0; // required by the schema; the handler refuses its absence
};

struct _trp__SetReplayConfigurationResponse
{
};

struct _trp__GetReplayConfiguration
{
};

struct _trp__GetReplayConfigurationResponse
{
    struct tt__ReplayConfiguration *Configuration 1;
};

//gsoap trp service name: ReplayBinding
//gsoap trp service type: ReplayPort
//gsoap trp service namespace: http://www.onvif.org/ver10/replay/wsdl
//gsoap trp service transport: http://schemas.xmlsoap.org/soap/http
//gsoap trp service method-style: document
//gsoap trp service method-encoding: literal

//gsoap trp service method-action: GetServiceCapabilities http://www.onvif.org/ver10/replay/wsdl/GetServiceCapabilities
int __trp__GetServiceCapabilities(struct _trp__GetServiceCapabilities *trp__GetServiceCapabilities,
                                  struct _trp__GetServiceCapabilitiesResponse *trp__GetServiceCapabilitiesResponse);

//gsoap trp service method-action: GetReplayUri http://www.onvif.org/ver10/replay/wsdl/GetReplayUri
int __trp__GetReplayUri(struct _trp__GetReplayUri *trp__GetReplayUri,
                        struct _trp__GetReplayUriResponse *trp__GetReplayUriResponse);

//gsoap trp service method-action: GetReplayConfiguration http://www.onvif.org/ver10/replay/wsdl/GetReplayConfiguration
int __trp__GetReplayConfiguration(struct _trp__GetReplayConfiguration *trp__GetReplayConfiguration,
                                  struct _trp__GetReplayConfigurationResponse *trp__GetReplayConfigurationResponse);

//gsoap trp service method-action: SetReplayConfiguration http://www.onvif.org/ver10/replay/wsdl/SetReplayConfiguration
int __trp__SetReplayConfiguration(struct _trp__SetReplayConfiguration *trp__SetReplayConfiguration,
                                  struct _trp__SetReplayConfigurationResponse *trp__SetReplayConfigurationResponse);

// ---------------------------------------------------------------------------
// The device service (tds): the host's own, built into wsd. Only the types
// its operations take and answer with.

//gsoap tds  schema namespace: http://www.onvif.org/ver10/device/wsdl
//gsoap tds  schema elementForm: qualified
//gsoap tds  schema attributeForm: unqualified

typedef char *xsd__token;

enum tt__SetDateTimeType
{
    tt__SetDateTimeType__Manual = 0,
    tt__SetDateTimeType__NTP = 1,
};

enum tt__ScopeDefinition
{
    tt__ScopeDefinition__Fixed = 0,
    tt__ScopeDefinition__Configurable = 1,
};

enum tt__CapabilityCategory
{
    tt__CapabilityCategory__All = 0,
    tt__CapabilityCategory__Analytics = 1,
    tt__CapabilityCategory__Device = 2,
    tt__CapabilityCategory__Events = 3,
    tt__CapabilityCategory__Imaging = 4,
    tt__CapabilityCategory__Media = 5,
    tt__CapabilityCategory__PTZ = 6,
};

struct tt__Time
{
    int Hour 1;
    int Minute 1;
    int Second 1;
};

struct tt__Date
{
    int Year 1;
    int Month 1;
    int Day 1;
};

struct tt__DateTime
{
    struct tt__Time *Time 1;
    struct tt__Date *Date 1;
};

struct tt__TimeZone
{
    xsd__token TZ 1;
};

struct tt__SystemDateTime
{
    enum tt__SetDateTimeType DateTimeType 1;
    bool DaylightSavings 1;
    struct tt__TimeZone *TimeZone 0;
    struct tt__DateTime *UTCDateTime 0;
    struct tt__DateTime *LocalDateTime 0;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__OnvifVersion
{
    int Major 1;
    int Minor 1;
};

struct tt__Scope
{
    enum tt__ScopeDefinition ScopeDef 1;
    xsd__anyURI ScopeItem 1;
};

struct tt__NetworkCapabilities
{
    bool *IPFilter 0;
    bool *ZeroConfiguration 0;
    bool *IPVersion6 0;
    bool *DynDNS 0;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__SystemCapabilities
{
    bool DiscoveryResolve 1;
    bool DiscoveryBye 1;
    bool RemoteDiscovery 1;
    bool SystemBackup 1;
    bool SystemLogging 1;
    bool FirmwareUpgrade 1;
    $int __sizeSupportedVersions 1;
    struct tt__OnvifVersion *SupportedVersions 1;
    @xsd__anyAttribute __anyAttribute;
};

// _x002e is a literal '.': the schema's names are "TLS1.1", "X.509Token".
struct tt__SecurityCapabilities
{
    bool TLS1_x002e1 1;
    bool TLS1_x002e2 1;
    bool OnboardKeyGeneration 1;
    bool AccessPolicyConfig 1;
    bool X_x002e509Token 1;
    bool SAMLToken 1;
    bool KerberosToken 1;
    bool RELToken 1;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__DeviceCapabilities
{
    xsd__anyURI XAddr 1;
    struct tt__NetworkCapabilities *Network 0;
    struct tt__SystemCapabilities *System 0;
    struct tt__SecurityCapabilities *Security 0;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__ReplayCapabilities
{
    xsd__anyURI XAddr 1;
    $int __size 0;
    xsd__anyType *__any;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__RecordingCapabilities
{
    xsd__anyURI XAddr 1;
    bool ReceiverSource 1;
    bool MediaProfileSource 1;
    bool DynamicRecordings 1;
    bool DynamicTracks 1;
    int MaxStringLength 1;
    $int __size 0;
    xsd__anyType *__any;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__SearchCapabilities
{
    xsd__anyURI XAddr 1;
    bool MetadataSearch 1;
    $int __size 0;
    xsd__anyType *__any;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__ReceiverCapabilities
{
    xsd__anyURI XAddr 1;
    bool RTP_USCOREMulticast 1;
    bool RTP_USCORETCP 1;
    bool RTP_USCORERTSP_USCORETCP 1;
    int SupportedReceivers 1;
    int MaximumRTSPURILength 1;
    $int __size 0;
    xsd__anyType *__any;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__CapabilitiesExtension
{
    struct tt__RecordingCapabilities *Recording 0;
    struct tt__SearchCapabilities *Search 0;
    struct tt__ReplayCapabilities *Replay 0;
    struct tt__ReceiverCapabilities *Receiver 0;
};

struct tt__EventCapabilities
{
    xsd__anyURI XAddr 1;
    bool WSSubscriptionPolicySupport 1;
    bool WSPullPointSupport 1;
    bool WSPausableSubscriptionManagerInterfaceSupport 1;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__Capabilities
{
    struct tt__DeviceCapabilities *Device 0;
    struct tt__EventCapabilities *Events 0;
    struct tt__CapabilitiesExtension *Extension 0;
    @xsd__anyAttribute __anyAttribute;
};

struct tds__NetworkCapabilities
{
    @bool *IPFilter 0;
    @bool *ZeroConfiguration 0;
    @bool *IPVersion6 0;
    @bool *DynDNS 0;
    @xsd__anyAttribute __anyAttribute;
};

struct tds__SecurityCapabilities
{
    @bool *TLS1_x002e0 0;
    @bool *TLS1_x002e1 0;
    @bool *TLS1_x002e2 0;
    @bool *TLS1_x002e3 0; // named by later versions of the schema; an any-attribute to this one
    @bool *UsernameToken 0;
    @bool *HttpDigest 0;
    @xsd__anyAttribute __anyAttribute;
};

struct tds__SystemCapabilities
{
    @bool *DiscoveryResolve 0;
    @bool *DiscoveryBye 0;
    @bool *RemoteDiscovery 0;
    @bool *SystemBackup 0;
    @bool *SystemLogging 0;
    @bool *FirmwareUpgrade 0;
    @xsd__anyAttribute __anyAttribute;
};

struct tds__DeviceServiceCapabilities
{
    struct tds__NetworkCapabilities *Network 1;
    struct tds__SecurityCapabilities *Security 1;
    struct tds__SystemCapabilities *System 1;
};

// A service's capabilities as the host serialised them: one XML element,
// written as it is (it declares the prefixes it uses).
struct _tds__Service_Capabilities
{
    _XML __any;
};

struct tds__Service
{
    xsd__anyURI Namespace 1;
    xsd__anyURI XAddr 1;
    struct _tds__Service_Capabilities *Capabilities 0;
    struct tt__OnvifVersion *Version 1;
    @xsd__anyAttribute __anyAttribute;
};

struct _tds__GetServices
{
    bool IncludeCapability 0; // required by the schema; absent reads as false
};

struct _tds__GetServicesResponse
{
    $int __sizeService 1;
    struct tds__Service *Service 1;
};

struct _tds__GetServiceCapabilities
{
};

struct _tds__GetServiceCapabilitiesResponse
{
    struct tds__DeviceServiceCapabilities *Capabilities 1;
};

struct _tds__GetSystemDateAndTime
{
};

struct _tds__GetSystemDateAndTimeResponse
{
    struct tt__SystemDateTime *SystemDateAndTime 1;
};

struct _tds__GetCapabilities
{
    $int __sizeCategory 0;
    enum tt__CapabilityCategory *Category 0;
};

struct _tds__GetCapabilitiesResponse
{
    struct tt__Capabilities *Capabilities 1;
};

struct _tds__GetDeviceInformation
{
};

struct _tds__GetDeviceInformationResponse
{
    char *Manufacturer 1;
    char *Model 1;
    char *FirmwareVersion 1;
    char *SerialNumber 1;
    char *HardwareId 1;
};

struct _tds__GetScopes
{
};

struct _tds__GetScopesResponse
{
    $int __sizeScopes 1;
    struct tt__Scope *Scopes 1;
};

struct _tds__GetEndpointReference
{
};

struct _tds__GetEndpointReferenceResponse
{
    char *GUID 1;
};

// Device management: users, network facts, scopes, discovery mode, clock.

enum tt__UserLevel
{
    tt__UserLevel__Administrator = 0,
    tt__UserLevel__Operator = 1,
    tt__UserLevel__User = 2,
    tt__UserLevel__Anonymous = 3,
    tt__UserLevel__Extended = 4,
};

struct tt__User
{
    char *Username 1;
    char *Password 0;
    enum tt__UserLevel UserLevel 1;
    $int __size 0;
    xsd__anyType *__any; // the schema's Extension, ignored
    @xsd__anyAttribute __anyAttribute;
};

struct _tds__GetUsers
{
};

struct _tds__GetUsersResponse
{
    $int __sizeUser 0;
    struct tt__User *User 0;
};

struct _tds__CreateUsers
{
    $int __sizeUser 0; // at least one by the schema; the handler refuses none
    struct tt__User *User 0;
};

struct _tds__CreateUsersResponse
{
};

struct _tds__DeleteUsers
{
    $int __sizeUsername 0;
    char **Username 0;
};

struct _tds__DeleteUsersResponse
{
};

struct _tds__SetUser
{
    $int __sizeUser 0;
    struct tt__User *User 0;
};

struct _tds__SetUserResponse
{
};

typedef char *tt__HwAddress;
typedef char *tt__IPv4Address;
typedef char *tt__IPv6Address;

enum tt__IPv6DHCPConfiguration
{
    tt__IPv6DHCPConfiguration__Auto = 0,
    tt__IPv6DHCPConfiguration__Stateful = 1,
    tt__IPv6DHCPConfiguration__Stateless = 2,
    tt__IPv6DHCPConfiguration__Off = 3,
};

struct tt__NetworkInterfaceInfo
{
    char *Name 0;
    tt__HwAddress HwAddress 1;
    int *MTU 0;
};

struct tt__PrefixedIPv4Address
{
    tt__IPv4Address Address 1;
    int PrefixLength 1;
};

struct tt__PrefixedIPv6Address
{
    tt__IPv6Address Address 1;
    int PrefixLength 1;
};

struct tt__IPv4Configuration
{
    $int __sizeManual 0;
    struct tt__PrefixedIPv4Address *Manual 0;
    struct tt__PrefixedIPv4Address *LinkLocal 0;
    struct tt__PrefixedIPv4Address *FromDHCP 0;
    bool DHCP 1;
};

struct tt__IPv4NetworkInterface
{
    bool Enabled 1;
    struct tt__IPv4Configuration *Config 1;
};

struct tt__IPv6Configuration
{
    enum tt__IPv6DHCPConfiguration DHCP 1;
    $int __sizeManual 0;
    struct tt__PrefixedIPv6Address *Manual 0;
    $int __sizeLinkLocal 0;
    struct tt__PrefixedIPv6Address *LinkLocal 0;
    $int __sizeFromDHCP 0;
    struct tt__PrefixedIPv6Address *FromDHCP 0;
};

struct tt__IPv6NetworkInterface
{
    bool Enabled 1;
    struct tt__IPv6Configuration *Config 0;
};

struct tt__NetworkInterface
{
    @tt__ReferenceToken token 1;
    bool Enabled 1;
    struct tt__NetworkInterfaceInfo *Info 0;
    struct tt__IPv4NetworkInterface *IPv4 0;
    struct tt__IPv6NetworkInterface *IPv6 0;
};

struct tt__HostnameInformation
{
    bool FromDHCP 1;
    xsd__token Name 0;
};

enum tt__IPType
{
    tt__IPType__IPv4 = 0,
    tt__IPType__IPv6 = 1,
};

struct tt__IPAddress
{
    enum tt__IPType Type 1;
    tt__IPv4Address IPv4Address 0;
    tt__IPv6Address IPv6Address 0;
};

struct tt__DNSInformation
{
    bool FromDHCP 1;
    $int __sizeSearchDomain 0;
    xsd__token *SearchDomain 0;
    $int __sizeDNSManual 0;
    struct tt__IPAddress *DNSManual 0;
};

struct tt__NTPInformation
{
    bool FromDHCP 1;
};

struct tt__NetworkGateway
{
    $int __sizeIPv4Address 0;
    tt__IPv4Address *IPv4Address 0;
    $int __sizeIPv6Address 0;
    tt__IPv6Address *IPv6Address 0;
};

enum tt__NetworkProtocolType
{
    tt__NetworkProtocolType__HTTP = 0,
    tt__NetworkProtocolType__HTTPS = 1,
    tt__NetworkProtocolType__RTSP = 2,
};

struct tt__NetworkProtocol
{
    enum tt__NetworkProtocolType Name 1;
    bool Enabled 1;
    $int __sizePort 1;
    int *Port 1;
};

struct tt__NetworkZeroConfiguration
{
    tt__ReferenceToken InterfaceToken 1;
    bool Enabled 1;
    $int __sizeAddresses 0;
    tt__IPv4Address *Addresses 0;
};

enum tt__DiscoveryMode
{
    tt__DiscoveryMode__Discoverable = 0,
    tt__DiscoveryMode__NonDiscoverable = 1,
};

struct _tds__GetNetworkInterfaces
{
};

struct _tds__GetNetworkInterfacesResponse
{
    $int __sizeNetworkInterfaces 1;
    struct tt__NetworkInterface *NetworkInterfaces 1;
};

struct _tds__GetHostname
{
};

struct _tds__GetHostnameResponse
{
    struct tt__HostnameInformation *HostnameInformation 1;
};

struct _tds__GetDNS
{
};

struct _tds__GetDNSResponse
{
    struct tt__DNSInformation *DNSInformation 1;
};

struct _tds__GetNTP
{
};

struct _tds__GetNTPResponse
{
    struct tt__NTPInformation *NTPInformation 1;
};

struct _tds__GetNetworkProtocols
{
};

struct _tds__GetNetworkProtocolsResponse
{
    $int __sizeNetworkProtocols 0;
    struct tt__NetworkProtocol *NetworkProtocols 0;
};

struct _tds__GetNetworkDefaultGateway
{
};

struct _tds__GetNetworkDefaultGatewayResponse
{
    struct tt__NetworkGateway *NetworkGateway 1;
};

struct _tds__GetZeroConfiguration
{
};

struct _tds__GetZeroConfigurationResponse
{
    struct tt__NetworkZeroConfiguration *ZeroConfiguration 1;
};

// The network settings of the host, which the device does not change: the
// requests' content is not looked at.
struct _tds__SetHostname
{
    $int __size 0;
    xsd__anyType *__any;
};

struct _tds__SetHostnameResponse
{
};

struct _tds__SetHostnameFromDHCP
{
    $int __size 0;
    xsd__anyType *__any;
};

struct _tds__SetHostnameFromDHCPResponse
{
    bool RebootNeeded 1;
};

struct _tds__SetDNS
{
    $int __size 0;
    xsd__anyType *__any;
};

struct _tds__SetDNSResponse
{
};

struct _tds__SetNTP
{
    $int __size 0;
    xsd__anyType *__any;
};

struct _tds__SetNTPResponse
{
};

struct _tds__SetNetworkInterfaces
{
    $int __size 0;
    xsd__anyType *__any;
};

struct _tds__SetNetworkInterfacesResponse
{
    bool RebootNeeded 1;
};

struct _tds__SetNetworkProtocols
{
    $int __size 0;
    xsd__anyType *__any;
};

struct _tds__SetNetworkProtocolsResponse
{
};

struct _tds__SetNetworkDefaultGateway
{
    $int __size 0;
    xsd__anyType *__any;
};

struct _tds__SetNetworkDefaultGatewayResponse
{
};

struct _tds__SetZeroConfiguration
{
    $int __size 0;
    xsd__anyType *__any;
};

struct _tds__SetZeroConfigurationResponse
{
};

struct _tds__SetScopes
{
    $int __sizeScopes 0;
    xsd__anyURI *Scopes 0;
};

struct _tds__SetScopesResponse
{
};

struct _tds__AddScopes
{
    $int __sizeScopeItem 0;
    xsd__anyURI *ScopeItem 0;
};

struct _tds__AddScopesResponse
{
};

struct _tds__RemoveScopes
{
    $int __sizeScopeItem 0;
    xsd__anyURI *ScopeItem 0;
};

struct _tds__RemoveScopesResponse
{
    $int __sizeScopeItem 0;
    xsd__anyURI *ScopeItem 0;
};

struct _tds__GetDiscoveryMode
{
};

struct _tds__GetDiscoveryModeResponse
{
    enum tt__DiscoveryMode DiscoveryMode 1;
};

struct _tds__SetDiscoveryMode
{
    enum tt__DiscoveryMode *DiscoveryMode 0; // required by the schema; the handler refuses its absence
};

struct _tds__SetDiscoveryModeResponse
{
};

struct _tds__SetSystemDateAndTime
{
    // Required by the schema; the handler refuses their absence.
    enum tt__SetDateTimeType *DateTimeType 0;
    bool *DaylightSavings 0;
    struct tt__TimeZone *TimeZone 0;
    struct tt__DateTime *UTCDateTime 0;
};

struct _tds__SetSystemDateAndTimeResponse
{
};

//gsoap tds service name: DeviceBinding
//gsoap tds service type: Device
//gsoap tds service namespace: http://www.onvif.org/ver10/device/wsdl
//gsoap tds service transport: http://schemas.xmlsoap.org/soap/http
//gsoap tds service method-style: document
//gsoap tds service method-encoding: literal

//gsoap tds service method-action: GetServices http://www.onvif.org/ver10/device/wsdl/GetServices
int __tds__GetServices(struct _tds__GetServices *tds__GetServices,
                       struct _tds__GetServicesResponse *tds__GetServicesResponse);

//gsoap tds service method-action: GetServiceCapabilities http://www.onvif.org/ver10/device/wsdl/GetServiceCapabilities
int __tds__GetServiceCapabilities(struct _tds__GetServiceCapabilities *tds__GetServiceCapabilities,
                                  struct _tds__GetServiceCapabilitiesResponse *tds__GetServiceCapabilitiesResponse);

//gsoap tds service method-action: GetSystemDateAndTime http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime
int __tds__GetSystemDateAndTime(struct _tds__GetSystemDateAndTime *tds__GetSystemDateAndTime,
                                struct _tds__GetSystemDateAndTimeResponse *tds__GetSystemDateAndTimeResponse);

//gsoap tds service method-action: GetCapabilities http://www.onvif.org/ver10/device/wsdl/GetCapabilities
int __tds__GetCapabilities(struct _tds__GetCapabilities *tds__GetCapabilities,
                           struct _tds__GetCapabilitiesResponse *tds__GetCapabilitiesResponse);

//gsoap tds service method-action: GetDeviceInformation http://www.onvif.org/ver10/device/wsdl/GetDeviceInformation
int __tds__GetDeviceInformation(struct _tds__GetDeviceInformation *tds__GetDeviceInformation,
                                struct _tds__GetDeviceInformationResponse *tds__GetDeviceInformationResponse);

//gsoap tds service method-action: GetScopes http://www.onvif.org/ver10/device/wsdl/GetScopes
int __tds__GetScopes(struct _tds__GetScopes *tds__GetScopes, struct _tds__GetScopesResponse *tds__GetScopesResponse);

//gsoap tds service method-action: GetEndpointReference http://www.onvif.org/ver10/device/wsdl/GetEndpointReference
int __tds__GetEndpointReference(struct _tds__GetEndpointReference *tds__GetEndpointReference,
                                struct _tds__GetEndpointReferenceResponse *tds__GetEndpointReferenceResponse);

//gsoap tds service method-action: GetUsers http://www.onvif.org/ver10/device/wsdl/GetUsers
int __tds__GetUsers(struct _tds__GetUsers *tds__GetUsers, struct _tds__GetUsersResponse *tds__GetUsersResponse);

//gsoap tds service method-action: CreateUsers http://www.onvif.org/ver10/device/wsdl/CreateUsers
int __tds__CreateUsers(struct _tds__CreateUsers *tds__CreateUsers, struct _tds__CreateUsersResponse *tds__CreateUsersResponse);

//gsoap tds service method-action: DeleteUsers http://www.onvif.org/ver10/device/wsdl/DeleteUsers
int __tds__DeleteUsers(struct _tds__DeleteUsers *tds__DeleteUsers, struct _tds__DeleteUsersResponse *tds__DeleteUsersResponse);

//gsoap tds service method-action: SetUser http://www.onvif.org/ver10/device/wsdl/SetUser
int __tds__SetUser(struct _tds__SetUser *tds__SetUser, struct _tds__SetUserResponse *tds__SetUserResponse);

//gsoap tds service method-action: GetNetworkInterfaces http://www.onvif.org/ver10/device/wsdl/GetNetworkInterfaces
int __tds__GetNetworkInterfaces(struct _tds__GetNetworkInterfaces *tds__GetNetworkInterfaces, struct _tds__GetNetworkInterfacesResponse *tds__GetNetworkInterfacesResponse);

//gsoap tds service method-action: GetHostname http://www.onvif.org/ver10/device/wsdl/GetHostname
int __tds__GetHostname(struct _tds__GetHostname *tds__GetHostname, struct _tds__GetHostnameResponse *tds__GetHostnameResponse);

//gsoap tds service method-action: GetDNS http://www.onvif.org/ver10/device/wsdl/GetDNS
int __tds__GetDNS(struct _tds__GetDNS *tds__GetDNS, struct _tds__GetDNSResponse *tds__GetDNSResponse);

//gsoap tds service method-action: GetNTP http://www.onvif.org/ver10/device/wsdl/GetNTP
int __tds__GetNTP(struct _tds__GetNTP *tds__GetNTP, struct _tds__GetNTPResponse *tds__GetNTPResponse);

//gsoap tds service method-action: GetNetworkProtocols http://www.onvif.org/ver10/device/wsdl/GetNetworkProtocols
int __tds__GetNetworkProtocols(struct _tds__GetNetworkProtocols *tds__GetNetworkProtocols, struct _tds__GetNetworkProtocolsResponse *tds__GetNetworkProtocolsResponse);

//gsoap tds service method-action: GetNetworkDefaultGateway http://www.onvif.org/ver10/device/wsdl/GetNetworkDefaultGateway
int __tds__GetNetworkDefaultGateway(struct _tds__GetNetworkDefaultGateway *tds__GetNetworkDefaultGateway, struct _tds__GetNetworkDefaultGatewayResponse *tds__GetNetworkDefaultGatewayResponse);

//gsoap tds service method-action: GetZeroConfiguration http://www.onvif.org/ver10/device/wsdl/GetZeroConfiguration
int __tds__GetZeroConfiguration(struct _tds__GetZeroConfiguration *tds__GetZeroConfiguration, struct _tds__GetZeroConfigurationResponse *tds__GetZeroConfigurationResponse);

//gsoap tds service method-action: SetHostname http://www.onvif.org/ver10/device/wsdl/SetHostname
int __tds__SetHostname(struct _tds__SetHostname *tds__SetHostname, struct _tds__SetHostnameResponse *tds__SetHostnameResponse);

//gsoap tds service method-action: SetHostnameFromDHCP http://www.onvif.org/ver10/device/wsdl/SetHostnameFromDHCP
int __tds__SetHostnameFromDHCP(struct _tds__SetHostnameFromDHCP *tds__SetHostnameFromDHCP, struct _tds__SetHostnameFromDHCPResponse *tds__SetHostnameFromDHCPResponse);

//gsoap tds service method-action: SetDNS http://www.onvif.org/ver10/device/wsdl/SetDNS
int __tds__SetDNS(struct _tds__SetDNS *tds__SetDNS, struct _tds__SetDNSResponse *tds__SetDNSResponse);

//gsoap tds service method-action: SetNTP http://www.onvif.org/ver10/device/wsdl/SetNTP
int __tds__SetNTP(struct _tds__SetNTP *tds__SetNTP, struct _tds__SetNTPResponse *tds__SetNTPResponse);

//gsoap tds service method-action: SetNetworkInterfaces http://www.onvif.org/ver10/device/wsdl/SetNetworkInterfaces
int __tds__SetNetworkInterfaces(struct _tds__SetNetworkInterfaces *tds__SetNetworkInterfaces, struct _tds__SetNetworkInterfacesResponse *tds__SetNetworkInterfacesResponse);

//gsoap tds service method-action: SetNetworkProtocols http://www.onvif.org/ver10/device/wsdl/SetNetworkProtocols
int __tds__SetNetworkProtocols(struct _tds__SetNetworkProtocols *tds__SetNetworkProtocols, struct _tds__SetNetworkProtocolsResponse *tds__SetNetworkProtocolsResponse);

//gsoap tds service method-action: SetNetworkDefaultGateway http://www.onvif.org/ver10/device/wsdl/SetNetworkDefaultGateway
int __tds__SetNetworkDefaultGateway(struct _tds__SetNetworkDefaultGateway *tds__SetNetworkDefaultGateway, struct _tds__SetNetworkDefaultGatewayResponse *tds__SetNetworkDefaultGatewayResponse);

//gsoap tds service method-action: SetZeroConfiguration http://www.onvif.org/ver10/device/wsdl/SetZeroConfiguration
int __tds__SetZeroConfiguration(struct _tds__SetZeroConfiguration *tds__SetZeroConfiguration, struct _tds__SetZeroConfigurationResponse *tds__SetZeroConfigurationResponse);

//gsoap tds service method-action: SetScopes http://www.onvif.org/ver10/device/wsdl/SetScopes
int __tds__SetScopes(struct _tds__SetScopes *tds__SetScopes, struct _tds__SetScopesResponse *tds__SetScopesResponse);

//gsoap tds service method-action: AddScopes http://www.onvif.org/ver10/device/wsdl/AddScopes
int __tds__AddScopes(struct _tds__AddScopes *tds__AddScopes, struct _tds__AddScopesResponse *tds__AddScopesResponse);

//gsoap tds service method-action: RemoveScopes http://www.onvif.org/ver10/device/wsdl/RemoveScopes
int __tds__RemoveScopes(struct _tds__RemoveScopes *tds__RemoveScopes, struct _tds__RemoveScopesResponse *tds__RemoveScopesResponse);

//gsoap tds service method-action: GetDiscoveryMode http://www.onvif.org/ver10/device/wsdl/GetDiscoveryMode
int __tds__GetDiscoveryMode(struct _tds__GetDiscoveryMode *tds__GetDiscoveryMode, struct _tds__GetDiscoveryModeResponse *tds__GetDiscoveryModeResponse);

//gsoap tds service method-action: SetDiscoveryMode http://www.onvif.org/ver10/device/wsdl/SetDiscoveryMode
int __tds__SetDiscoveryMode(struct _tds__SetDiscoveryMode *tds__SetDiscoveryMode, struct _tds__SetDiscoveryModeResponse *tds__SetDiscoveryModeResponse);

//gsoap tds service method-action: SetSystemDateAndTime http://www.onvif.org/ver10/device/wsdl/SetSystemDateAndTime
int __tds__SetSystemDateAndTime(struct _tds__SetSystemDateAndTime *tds__SetSystemDateAndTime, struct _tds__SetSystemDateAndTimeResponse *tds__SetSystemDateAndTimeResponse);
// ---------------------------------------------------------------------------
// The Recording (trc) and Recording Search (tse) services: built into wsd,
// over the device's stored recordings. Only the operations that read are
// declared; the others are unknown to the dispatcher and so answered with
// ter:ActionNotSupported. Types only sent carry no xs:any of their own.

//gsoap trc  schema namespace: http://www.onvif.org/ver10/recording/wsdl
//gsoap trc  schema elementForm: qualified
//gsoap trc  schema attributeForm: unqualified
//gsoap tse  schema namespace: http://www.onvif.org/ver10/search/wsdl
//gsoap tse  schema elementForm: qualified
//gsoap tse  schema attributeForm: unqualified

enum tt__TrackType
{
    tt__TrackType__Video = 0,
    tt__TrackType__Audio = 1,
    tt__TrackType__Metadata = 2,
    tt__TrackType__Extended = 3,
};

enum tt__VideoEncoding
{
    tt__VideoEncoding__JPEG = 0,
    tt__VideoEncoding__MPEG4 = 1,
    tt__VideoEncoding__H264 = 2,
};

enum tt__RecordingStatus
{
    tt__RecordingStatus__Initiated = 0,
    tt__RecordingStatus__Recording = 1,
    tt__RecordingStatus__Stopped = 2,
    tt__RecordingStatus__Removing = 3,
    tt__RecordingStatus__Removed = 4,
    tt__RecordingStatus__Unknown = 5,
};

enum tt__SearchState
{
    tt__SearchState__Queued = 0,
    tt__SearchState__Searching = 1,
    tt__SearchState__Completed = 2,
    tt__SearchState__Unknown = 3,
};

struct tt__RecordingSourceInformation
{
    xsd__anyURI SourceId 1;
    char *Name 1;
    char *Location 1;
    char *Description 1;
    xsd__anyURI Address 1;
};

struct tt__RecordingConfiguration
{
    // Optional here, so that a request without them reaches its operation
    // and gets its ONVIF fault; answers always carry them.
    struct tt__RecordingSourceInformation *Source 0;
    char *Content 0;
    xsd__duration MaximumRetentionTime 0;
};

struct tt__TrackConfiguration
{
    enum tt__TrackType TrackType 1;
    char *Description 1;
};

struct tt__GetTracksResponseItem
{
    tt__ReferenceToken TrackToken 1;
    struct tt__TrackConfiguration *Configuration 1;
};

struct tt__GetTracksResponseList
{
    $int __sizeTrack 0;
    struct tt__GetTracksResponseItem *Track 0;
};

struct tt__GetRecordingsResponseItem
{
    tt__ReferenceToken RecordingToken 1;
    struct tt__RecordingConfiguration *Configuration 1;
    struct tt__GetTracksResponseList *Tracks 1;
};

struct tt__TrackInformation
{
    tt__ReferenceToken TrackToken 1;
    enum tt__TrackType TrackType 1;
    char *Description 1;
    xsd__dateTime DataFrom 1;
    xsd__dateTime DataTo 1;
};

struct tt__RecordingInformation
{
    tt__ReferenceToken RecordingToken 1;
    struct tt__RecordingSourceInformation *Source 1;
    xsd__dateTime *EarliestRecording 0;
    xsd__dateTime *LatestRecording 0;
    char *Content 1;
    $int __sizeTrack 0;
    struct tt__TrackInformation *Track 0;
    enum tt__RecordingStatus RecordingStatus 1;
};

struct tt__RecordingSummary
{
    xsd__dateTime DataFrom 1;
    xsd__dateTime DataUntil 1;
    int NumberRecordings 1;
};

struct tt__VideoAttributes
{
    int *Bitrate 0;
    int Width 1;
    int Height 1;
    enum tt__VideoEncoding Encoding 1;
    float Framerate 1;
};

struct tt__TrackAttributes
{
    struct tt__TrackInformation *TrackInformation 1;
    struct tt__VideoAttributes *VideoAttributes 0;
};

struct tt__MediaAttributes
{
    tt__ReferenceToken RecordingToken 1;
    $int __sizeTrackAttributes 0;
    struct tt__TrackAttributes *TrackAttributes 0;
    xsd__dateTime From 1;
    xsd__dateTime Until 1;
};

struct tt__FindRecordingResultList
{
    enum tt__SearchState SearchState 1;
    $int __sizeRecordingInformation 0;
    struct tt__RecordingInformation *RecordingInformation 0;
};

struct tt__SourceReference
{
    tt__ReferenceToken Token 1;
    $int __size 0;
    xsd__anyType *__any;
    @xsd__anyURI Type 0;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__SearchScope
{
    $int __sizeIncludedSources 0;
    struct tt__SourceReference *IncludedSources 0;
    $int __sizeIncludedRecordings 0;
    tt__ReferenceToken *IncludedRecordings 0;
    char *RecordingInformationFilter 0;
    xsd__anyType *Extension 0;
    @xsd__anyAttribute __anyAttribute;
};

// Request members the schema requires are optional here too, so that a
// request without them reaches its operation and gets its ONVIF fault.
struct tt__RecordingJobTrack
{
    char *SourceTag 0;
    tt__ReferenceToken Destination 0;
};

struct tt__RecordingJobSource
{
    struct tt__SourceReference *SourceToken 0;
    bool *AutoCreateReceiver 0;
    $int __sizeTracks 0;
    struct tt__RecordingJobTrack *Tracks 0;
};

struct tt__RecordingJobConfiguration
{
    tt__ReferenceToken RecordingToken 0;
    char *Mode 0;
    int *Priority 0;
    $int __sizeSource 0;
    struct tt__RecordingJobSource *Source 0;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__GetRecordingJobsResponseItem
{
    tt__ReferenceToken JobToken 1;
    struct tt__RecordingJobConfiguration *JobConfiguration 1;
};

struct tt__RecordingJobStateTrack
{
    char *SourceTag 1;
    tt__ReferenceToken Destination 1;
    char *Error 0;
    char *State 1;
};

struct tt__RecordingJobStateTracks
{
    $int __sizeTrack 0;
    struct tt__RecordingJobStateTrack *Track 0;
};

struct tt__RecordingJobStateSource
{
    struct tt__SourceReference *SourceToken 1;
    char *State 1;
    struct tt__RecordingJobStateTracks *Tracks 1;
};

struct tt__RecordingJobStateInformation
{
    tt__ReferenceToken RecordingToken 1;
    char *State 1;
    $int __sizeSources 0;
    struct tt__RecordingJobStateSource *Sources 0;
};

struct trc__JobOptions
{
    @int *Spare 0;
};

struct trc__TrackOptions
{
    @int *SpareTotal 0;
    @int *SpareVideo 0;
    @int *SpareAudio 0;
    @int *SpareMetadata 0;
};

struct trc__RecordingOptions
{
    struct trc__JobOptions *Job 1;
    struct trc__TrackOptions *Track 1;
};

struct trc__Capabilities
{
    @bool DynamicRecordings 0;
    @bool DynamicTracks 0;
    @char *Encoding 0; // a list of encodings, separated by blanks
    @float *MaxRate 0;
    @float *MaxTotalRate 0;
    @float *MaxRecordings 0;
    @int *MaxRecordingJobs 0;
    @bool *Options 0;
    @bool *MetadataRecording 0;
};

struct tse__Capabilities
{
    @bool MetadataSearch 0;
    @bool *GeneralStartEvents 0;
};

// Request members the schema requires are decoded as optional, so that a
// request without them reaches its operation and gets its ONVIF fault.

struct _trc__GetServiceCapabilities
{
};

struct _trc__GetServiceCapabilitiesResponse
{
    struct trc__Capabilities *Capabilities 1;
};

struct _trc__GetRecordings
{
};

struct _trc__GetRecordingsResponse
{
    $int __sizeRecordingItem 0;
    struct tt__GetRecordingsResponseItem *RecordingItem 0;
};

struct _trc__GetRecordingConfiguration
{
    tt__ReferenceToken RecordingToken 0;
};

struct _trc__GetRecordingConfigurationResponse
{
    struct tt__RecordingConfiguration *RecordingConfiguration 1;
};

struct _trc__GetTrackConfiguration
{
    tt__ReferenceToken RecordingToken 0;
    tt__ReferenceToken TrackToken 0;
};

struct _trc__GetTrackConfigurationResponse
{
    struct tt__TrackConfiguration *TrackConfiguration 1;
};

struct _trc__CreateRecording
{
    struct tt__RecordingConfiguration *RecordingConfiguration 0;
};

struct _trc__CreateRecordingResponse
{
    tt__ReferenceToken RecordingToken 1;
};

struct _trc__DeleteRecording
{
    tt__ReferenceToken RecordingToken 0;
};

struct _trc__DeleteRecordingResponse
{
};

struct _trc__SetRecordingConfiguration
{
    tt__ReferenceToken RecordingToken 0;
    struct tt__RecordingConfiguration *RecordingConfiguration 0;
};

struct _trc__SetRecordingConfigurationResponse
{
};

struct _trc__CreateRecordingJob
{
    struct tt__RecordingJobConfiguration *JobConfiguration 0;
};

struct _trc__CreateRecordingJobResponse
{
    tt__ReferenceToken JobToken 1;
    struct tt__RecordingJobConfiguration *JobConfiguration 1;
};

struct _trc__DeleteRecordingJob
{
    tt__ReferenceToken JobToken 0;
};

struct _trc__DeleteRecordingJobResponse
{
};

struct _trc__GetRecordingJobs
{
};

struct _trc__GetRecordingJobsResponse
{
    $int __sizeJobItem 0;
    struct tt__GetRecordingJobsResponseItem *JobItem 0;
};

struct _trc__SetRecordingJobConfiguration
{
    tt__ReferenceToken JobToken 0;
    struct tt__RecordingJobConfiguration *JobConfiguration 0;
};

struct _trc__SetRecordingJobConfigurationResponse
{
    struct tt__RecordingJobConfiguration *JobConfiguration 1;
};

struct _trc__GetRecordingJobConfiguration
{
    tt__ReferenceToken JobToken 0;
};

struct _trc__GetRecordingJobConfigurationResponse
{
    struct tt__RecordingJobConfiguration *JobConfiguration 1;
};

struct _trc__SetRecordingJobMode
{
    tt__ReferenceToken JobToken 0;
    char *Mode 0;
};

struct _trc__SetRecordingJobModeResponse
{
};

struct _trc__GetRecordingJobState
{
    tt__ReferenceToken JobToken 0;
};

struct _trc__GetRecordingJobStateResponse
{
    struct tt__RecordingJobStateInformation *State 1;
};

struct _trc__GetRecordingOptions
{
    tt__ReferenceToken RecordingToken 0;
};

struct _trc__GetRecordingOptionsResponse
{
    struct trc__RecordingOptions *Options 1;
};

struct _tse__GetServiceCapabilities
{
};

struct _tse__GetServiceCapabilitiesResponse
{
    struct tse__Capabilities *Capabilities 1;
};

struct _tse__GetRecordingSummary
{
};

struct _tse__GetRecordingSummaryResponse
{
    struct tt__RecordingSummary *Summary 1;
};

struct _tse__GetRecordingInformation
{
    tt__ReferenceToken RecordingToken 0;
};

struct _tse__GetRecordingInformationResponse
{
    struct tt__RecordingInformation *RecordingInformation 1;
};

struct _tse__GetMediaAttributes
{
    $int __sizeRecordingTokens 0;
    tt__ReferenceToken *RecordingTokens 0;
    xsd__dateTime *Time 0;
};

struct _tse__GetMediaAttributesResponse
{
    $int __sizeMediaAttributes 0;
    struct tt__MediaAttributes *MediaAttributes 0;
};

struct _tse__FindRecordings
{
    struct tt__SearchScope *Scope 0;
    int *MaxMatches 0;
    xsd__duration KeepAliveTime 0;
};

struct _tse__FindRecordingsResponse
{
    tt__ReferenceToken SearchToken 1;
};

struct _tse__GetRecordingSearchResults
{
    tt__ReferenceToken SearchToken 0;
    int *MinResults 0;
    int *MaxResults 0;
    xsd__duration WaitTime 0;
};

struct _tse__GetRecordingSearchResultsResponse
{
    struct tt__FindRecordingResultList *ResultList 1;
};

struct _tse__GetSearchState
{
    tt__ReferenceToken SearchToken 0;
};

struct _tse__GetSearchStateResponse
{
    enum tt__SearchState State 1;
};

struct _tse__EndSearch
{
    tt__ReferenceToken SearchToken 0;
};

struct _tse__EndSearchResponse
{
    xsd__dateTime Endpoint 1;
};

//gsoap trc service name: RecordingBinding
//gsoap trc service type: RecordingPort
//gsoap trc service namespace: http://www.onvif.org/ver10/recording/wsdl
//gsoap trc service transport: http://schemas.xmlsoap.org/soap/http
//gsoap trc service method-style: document
//gsoap trc service method-encoding: literal

//gsoap trc service method-action: GetServiceCapabilities http://www.onvif.org/ver10/recording/wsdl/GetServiceCapabilities
int __trc__GetServiceCapabilities(struct _trc__GetServiceCapabilities *trc__GetServiceCapabilities,
                                  struct _trc__GetServiceCapabilitiesResponse *trc__GetServiceCapabilitiesResponse);

//gsoap trc service method-action: GetRecordings http://www.onvif.org/ver10/recording/wsdl/GetRecordings
int __trc__GetRecordings(struct _trc__GetRecordings *trc__GetRecordings,
                         struct _trc__GetRecordingsResponse *trc__GetRecordingsResponse);

//gsoap trc service method-action: GetRecordingConfiguration http://www.onvif.org/ver10/recording/wsdl/GetRecordingConfiguration
int __trc__GetRecordingConfiguration(struct _trc__GetRecordingConfiguration *trc__GetRecordingConfiguration,
                                     struct _trc__GetRecordingConfigurationResponse *trc__GetRecordingConfigurationResponse);

//gsoap trc service method-action: GetTrackConfiguration http://www.onvif.org/ver10/recording/wsdl/GetTrackConfiguration
int __trc__GetTrackConfiguration(struct _trc__GetTrackConfiguration *trc__GetTrackConfiguration,
                                 struct _trc__GetTrackConfigurationResponse *trc__GetTrackConfigurationResponse);

//gsoap trc service method-action: CreateRecording http://www.onvif.org/ver10/recording/wsdl/CreateRecording
int __trc__CreateRecording(struct _trc__CreateRecording *trc__CreateRecording,
                           struct _trc__CreateRecordingResponse *trc__CreateRecordingResponse);

//gsoap trc service method-action: DeleteRecording http://www.onvif.org/ver10/recording/wsdl/DeleteRecording
int __trc__DeleteRecording(struct _trc__DeleteRecording *trc__DeleteRecording,
                           struct _trc__DeleteRecordingResponse *trc__DeleteRecordingResponse);

//gsoap trc service method-action: SetRecordingConfiguration http://www.onvif.org/ver10/recording/wsdl/SetRecordingConfiguration
int __trc__SetRecordingConfiguration(struct _trc__SetRecordingConfiguration *trc__SetRecordingConfiguration,
                                     struct _trc__SetRecordingConfigurationResponse *trc__SetRecordingConfigurationResponse);

//gsoap trc service method-action: CreateRecordingJob http://www.onvif.org/ver10/recording/wsdl/CreateRecordingJob
int __trc__CreateRecordingJob(struct _trc__CreateRecordingJob *trc__CreateRecordingJob, struct _trc__CreateRecordingJobResponse *trc__CreateRecordingJobResponse);

//gsoap trc service method-action: DeleteRecordingJob http://www.onvif.org/ver10/recording/wsdl/DeleteRecordingJob
int __trc__DeleteRecordingJob(struct _trc__DeleteRecordingJob *trc__DeleteRecordingJob, struct _trc__DeleteRecordingJobResponse *trc__DeleteRecordingJobResponse);

//gsoap trc service method-action: GetRecordingJobs http://www.onvif.org/ver10/recording/wsdl/GetRecordingJobs
int __trc__GetRecordingJobs(struct _trc__GetRecordingJobs *trc__GetRecordingJobs, struct _trc__GetRecordingJobsResponse *trc__GetRecordingJobsResponse);

//gsoap trc service method-action: SetRecordingJobConfiguration http://www.onvif.org/ver10/recording/wsdl/SetRecordingJobConfiguration
int __trc__SetRecordingJobConfiguration(struct _trc__SetRecordingJobConfiguration *trc__SetRecordingJobConfiguration, struct _trc__SetRecordingJobConfigurationResponse *trc__SetRecordingJobConfigurationResponse);

//gsoap trc service method-action: GetRecordingJobConfiguration http://www.onvif.org/ver10/recording/wsdl/GetRecordingJobConfiguration
int __trc__GetRecordingJobConfiguration(struct _trc__GetRecordingJobConfiguration *trc__GetRecordingJobConfiguration, struct _trc__GetRecordingJobConfigurationResponse *trc__GetRecordingJobConfigurationResponse);

//gsoap trc service method-action: SetRecordingJobMode http://www.onvif.org/ver10/recording/wsdl/SetRecordingJobMode
int __trc__SetRecordingJobMode(struct _trc__SetRecordingJobMode *trc__SetRecordingJobMode, struct _trc__SetRecordingJobModeResponse *trc__SetRecordingJobModeResponse);

//gsoap trc service method-action: GetRecordingJobState http://www.onvif.org/ver10/recording/wsdl/GetRecordingJobState
int __trc__GetRecordingJobState(struct _trc__GetRecordingJobState *trc__GetRecordingJobState, struct _trc__GetRecordingJobStateResponse *trc__GetRecordingJobStateResponse);

//gsoap trc service method-action: GetRecordingOptions http://www.onvif.org/ver10/recording/wsdl/GetRecordingOptions
int __trc__GetRecordingOptions(struct _trc__GetRecordingOptions *trc__GetRecordingOptions, struct _trc__GetRecordingOptionsResponse *trc__GetRecordingOptionsResponse);

//gsoap tse service name: SearchBinding
//gsoap tse service type: SearchPort
//gsoap tse service namespace: http://www.onvif.org/ver10/search/wsdl
//gsoap tse service transport: http://schemas.xmlsoap.org/soap/http
//gsoap tse service method-style: document
//gsoap tse service method-encoding: literal

//gsoap tse service method-action: GetServiceCapabilities http://www.onvif.org/ver10/search/wsdl/GetServiceCapabilities
int __tse__GetServiceCapabilities(struct _tse__GetServiceCapabilities *tse__GetServiceCapabilities,
                                  struct _tse__GetServiceCapabilitiesResponse *tse__GetServiceCapabilitiesResponse);

//gsoap tse service method-action: GetRecordingSummary http://www.onvif.org/ver10/search/wsdl/GetRecordingSummary
int __tse__GetRecordingSummary(struct _tse__GetRecordingSummary *tse__GetRecordingSummary,
                               struct _tse__GetRecordingSummaryResponse *tse__GetRecordingSummaryResponse);

//gsoap tse service method-action: GetRecordingInformation http://www.onvif.org/ver10/search/wsdl/GetRecordingInformation
int __tse__GetRecordingInformation(struct _tse__GetRecordingInformation *tse__GetRecordingInformation,
                                   struct _tse__GetRecordingInformationResponse *tse__GetRecordingInformationResponse);

//gsoap tse service method-action: GetMediaAttributes http://www.onvif.org/ver10/search/wsdl/GetMediaAttributes
int __tse__GetMediaAttributes(struct _tse__GetMediaAttributes *tse__GetMediaAttributes,
                              struct _tse__GetMediaAttributesResponse *tse__GetMediaAttributesResponse);

//gsoap tse service method-action: FindRecordings http://www.onvif.org/ver10/search/wsdl/FindRecordings
int __tse__FindRecordings(struct _tse__FindRecordings *tse__FindRecordings,
                          struct _tse__FindRecordingsResponse *tse__FindRecordingsResponse);

//gsoap tse service method-action: GetRecordingSearchResults http://www.onvif.org/ver10/search/wsdl/GetRecordingSearchResults
int __tse__GetRecordingSearchResults(struct _tse__GetRecordingSearchResults *tse__GetRecordingSearchResults,
                                     struct _tse__GetRecordingSearchResultsResponse *tse__GetRecordingSearchResultsResponse);

//gsoap tse service method-action: GetSearchState http://www.onvif.org/ver10/search/wsdl/GetSearchState
int __tse__GetSearchState(struct _tse__GetSearchState *tse__GetSearchState,
                          struct _tse__GetSearchStateResponse *tse__GetSearchStateResponse);

//gsoap tse service method-action: EndSearch http://www.onvif.org/ver10/search/wsdl/EndSearch
int __tse__EndSearch(struct _tse__EndSearch *tse__EndSearch, struct _tse__EndSearchResponse *tse__EndSearchResponse);

// The event service (tev) with its WS-BaseNotification pull points. The
// topic set and the topic expressions of filters are read and written as
// literal XML and DOM: their elements are the topics' own.
//gsoap tev   schema namespace: http://www.onvif.org/ver10/events/wsdl
//gsoap tev   schema elementForm: qualified
//gsoap tev   schema attributeForm: unqualified
//gsoap wsnt  schema namespace: http://docs.oasis-open.org/wsn/b-2
//gsoap wsnt  schema elementForm: qualified
//gsoap wsnt  schema attributeForm: unqualified
//gsoap wstop schema namespace: http://docs.oasis-open.org/wsn/t-1
//gsoap wstop schema elementForm: qualified
//gsoap wstop schema attributeForm: unqualified
//gsoap tns1  schema namespace: http://www.onvif.org/ver10/topics
//gsoap wsa5  schema namespace: http://www.w3.org/2005/08/addressing
//gsoap wsa5  schema elementForm: qualified
//gsoap wsa5  schema attributeForm: unqualified

struct wsa5__EndpointReferenceType
{
    char *Address 1;
    $int __size 0;
    xsd__anyType *__any;
    @xsd__anyAttribute __anyAttribute;
};

// The WS-Addressing 2005/08 headers event clients send, some with
// mustUnderstand: read, so that they are understood. The event service's
// answers carry Action and RelatesTo.
mutable struct SOAP_ENV__Header
{
    char *wsa5__MessageID 0;
    char *wsa5__RelatesTo 0;
    char *wsa5__To 0;
    char *wsa5__Action 0;
    struct wsa5__EndpointReferenceType *wsa5__ReplyTo 0;
    struct wsa5__EndpointReferenceType *wsa5__From 0;
};

struct tev__Capabilities
{
    $int __size 0;
    xsd__anyType *__any;
    @bool *WSSubscriptionPolicySupport 0;
    @bool *WSPullPointSupport 0;
    @bool *WSPausableSubscriptionManagerInterfaceSupport 0;
    @int *MaxNotificationProducers 0;
    @int *MaxPullPoints 0;
    @bool *PersistentNotificationStorage 0;
    @char *EventBrokerProtocols 0;
    @int *MaxEventBrokers 0;
    @bool *MetadataOverMQTT 0;
    @xsd__anyAttribute __anyAttribute;
};

struct _tev__GetServiceCapabilities
{
};

struct _tev__GetServiceCapabilitiesResponse
{
    struct tev__Capabilities *Capabilities 1;
};

struct wstop__TopicSetType
{
    _XML __any; // the topics, as literal XML
    @xsd__anyAttribute __anyAttribute;
};

struct _tev__GetEventProperties
{
};

struct _tev__GetEventPropertiesResponse
{
    $int __sizeTopicNamespaceLocation 1;
    xsd__anyURI *TopicNamespaceLocation 1;
    bool wsnt__FixedTopicSet 1;
    struct wstop__TopicSetType *wstop__TopicSet 1;
    $int __sizeTopicExpressionDialect 1;
    xsd__anyURI *wsnt__TopicExpressionDialect 1;
    $int __sizeMessageContentFilterDialect 1;
    xsd__anyURI *MessageContentFilterDialect 1;
    $int __sizeProducerPropertiesFilterDialect 0;
    xsd__anyURI *ProducerPropertiesFilterDialect 0;
    $int __sizeMessageContentSchemaLocation 1;
    xsd__anyURI *MessageContentSchemaLocation 1;
};

// A filter holds TopicExpression and MessageContent elements, read from DOM.
struct wsnt__FilterType
{
    $int __size 0;
    xsd__anyType *__any;
};

struct _tev__CreatePullPointSubscription_SubscriptionPolicy
{
    $int __size 0;
    xsd__anyType *__any;
};

struct _tev__CreatePullPointSubscription
{
    struct wsnt__FilterType *Filter 0;
    char *InitialTerminationTime 0; // an xsd:dateTime or an xsd:duration
    struct _tev__CreatePullPointSubscription_SubscriptionPolicy *SubscriptionPolicy 0;
    $int __size 0;
    xsd__anyType *__any;
};

struct _tev__CreatePullPointSubscriptionResponse
{
    struct wsa5__EndpointReferenceType SubscriptionReference 1;
    xsd__dateTime wsnt__CurrentTime 1;
    xsd__dateTime wsnt__TerminationTime 1;
};

// The topic as a QName list: the namespace of its prefix is declared.
struct wsnt__TopicExpressionType
{
    _QName __item;
    @xsd__anyURI Dialect 1;
};

struct _tt__ItemList_SimpleItem
{
    @char *Name 1;
    @char *Value 1;
};

struct tt__ItemList
{
    $int __sizeSimpleItem 0;
    struct _tt__ItemList_SimpleItem *SimpleItem 0;
};

enum tt__PropertyOperation
{
    tt__PropertyOperation__Initialized = 0,
    tt__PropertyOperation__Deleted = 1,
    tt__PropertyOperation__Changed = 2,
};

struct _tt__Message
{
    struct tt__ItemList *Source 0;
    struct tt__ItemList *Key 0;
    struct tt__ItemList *Data 0;
    @xsd__dateTime UtcTime 1;
    @enum tt__PropertyOperation *PropertyOperation 0;
};

struct _wsnt__NotificationMessageHolderType_Message
{
    struct _tt__Message *tt__Message 1;
};

struct wsnt__NotificationMessageHolderType
{
    struct wsa5__EndpointReferenceType *wsnt__SubscriptionReference 0;
    struct wsnt__TopicExpressionType *wsnt__Topic 0;
    struct wsa5__EndpointReferenceType *wsnt__ProducerReference 0;
    struct _wsnt__NotificationMessageHolderType_Message wsnt__Message 1;
};

struct _tev__PullMessages
{
    xsd__duration Timeout 1;
    int MessageLimit 1;
    $int __size 0;
    xsd__anyType *__any;
};

struct _tev__PullMessagesResponse
{
    xsd__dateTime CurrentTime 1;
    xsd__dateTime TerminationTime 1;
    $int __sizeNotificationMessage 0;
    struct wsnt__NotificationMessageHolderType *wsnt__NotificationMessage 0;
};

struct _tev__SetSynchronizationPoint
{
};

struct _tev__SetSynchronizationPointResponse
{
};

struct _wsnt__Renew
{
    char *TerminationTime 1; // an xsd:dateTime or an xsd:duration
    $int __size 0;
    xsd__anyType *__any;
};

struct _wsnt__RenewResponse
{
    xsd__dateTime TerminationTime 1;
    xsd__dateTime *CurrentTime 0;
};

struct _wsnt__Unsubscribe
{
    $int __size 0;
    xsd__anyType *__any;
};

struct _wsnt__UnsubscribeResponse
{
};

// The recording search's event searches, over the recordings' history.
struct tt__FindEventResult
{
    tt__ReferenceToken RecordingToken 1;
    tt__ReferenceToken TrackToken 1;
    xsd__dateTime Time 1;
    struct wsnt__NotificationMessageHolderType *Event 1;
    bool StartStateEvent 1;
};

struct tt__FindEventResultList
{
    enum tt__SearchState SearchState 1;
    $int __sizeResult 0;
    struct tt__FindEventResult *Result 0;
};

struct _tse__FindEvents
{
    xsd__dateTime StartPoint 1;
    xsd__dateTime *EndPoint 0;
    struct tt__SearchScope *Scope 0; // required by the schema; the operation refuses its absence
    struct wsnt__FilterType *SearchFilter 0; // an EventFilter: topic expressions
    bool IncludeStartState 1;
    int *MaxMatches 0;
    xsd__duration KeepAliveTime 0;
};

struct _tse__FindEventsResponse
{
    tt__ReferenceToken SearchToken 1;
};

struct _tse__GetEventSearchResults
{
    tt__ReferenceToken SearchToken 0;
    int *MinResults 0;
    int *MaxResults 0;
    xsd__duration WaitTime 0;
};

struct _tse__GetEventSearchResultsResponse
{
    struct tt__FindEventResultList *ResultList 1;
};

//gsoap tse service method-action: FindEvents http://www.onvif.org/ver10/search/wsdl/FindEvents
int __tse__FindEvents(struct _tse__FindEvents *tse__FindEvents, struct _tse__FindEventsResponse *tse__FindEventsResponse);

//gsoap tse service method-action: GetEventSearchResults http://www.onvif.org/ver10/search/wsdl/GetEventSearchResults
int __tse__GetEventSearchResults(struct _tse__GetEventSearchResults *tse__GetEventSearchResults,
                                 struct _tse__GetEventSearchResultsResponse *tse__GetEventSearchResultsResponse);

//gsoap tev service name: EventBinding
//gsoap tev service type: EventPortType
//gsoap tev service namespace: http://www.onvif.org/ver10/events/wsdl
//gsoap tev service transport: http://schemas.xmlsoap.org/soap/http
//gsoap tev service method-style: document
//gsoap tev service method-encoding: literal

//gsoap tev service method-action: GetServiceCapabilities http://www.onvif.org/ver10/events/wsdl/EventPortType/GetServiceCapabilitiesRequest
int __tev__GetServiceCapabilities(struct _tev__GetServiceCapabilities *tev__GetServiceCapabilities,
                                  struct _tev__GetServiceCapabilitiesResponse *tev__GetServiceCapabilitiesResponse);

//gsoap tev service method-action: GetEventProperties http://www.onvif.org/ver10/events/wsdl/EventPortType/GetEventPropertiesRequest
int __tev__GetEventProperties(struct _tev__GetEventProperties *tev__GetEventProperties,
                              struct _tev__GetEventPropertiesResponse *tev__GetEventPropertiesResponse);

//gsoap tev service method-action: CreatePullPointSubscription http://www.onvif.org/ver10/events/wsdl/EventPortType/CreatePullPointSubscriptionRequest
int __tev__CreatePullPointSubscription(struct _tev__CreatePullPointSubscription *tev__CreatePullPointSubscription,
                                       struct _tev__CreatePullPointSubscriptionResponse *tev__CreatePullPointSubscriptionResponse);

//gsoap tev service method-action: PullMessages http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest
int __tev__PullMessages(struct _tev__PullMessages *tev__PullMessages,
                        struct _tev__PullMessagesResponse *tev__PullMessagesResponse);

//gsoap tev service method-action: SetSynchronizationPoint http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/SetSynchronizationPointRequest
int __tev__SetSynchronizationPoint(struct _tev__SetSynchronizationPoint *tev__SetSynchronizationPoint,
                                   struct _tev__SetSynchronizationPointResponse *tev__SetSynchronizationPointResponse);

//gsoap tev service method-action: Renew http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest
int __tev__Renew(struct _wsnt__Renew *wsnt__Renew, struct _wsnt__RenewResponse *wsnt__RenewResponse);

//gsoap tev service method-action: Unsubscribe http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest
int __tev__Unsubscribe(struct _wsnt__Unsubscribe *wsnt__Unsubscribe,
                       struct _wsnt__UnsubscribeResponse *wsnt__UnsubscribeResponse);

// WS-Discovery as ONVIF clients speak it: the 2005/04 draft with
// WS-Addressing 2004/08 (wsdd10.h; wsdd.h is the later 1.1 standard). gSOAP's
// wsdd plugin serves it; the daemon's discovery/ answers its events.
#import "wsdd10.h"

// ---------------------------------------------------------------------------
// The receiver service (trv): built into wsd, over the device's receivers.
//gsoap trv  schema namespace: http://www.onvif.org/ver10/receiver/wsdl
//gsoap trv  schema elementForm: qualified
//gsoap trv  schema attributeForm: unqualified

enum tt__ReceiverMode
{
    tt__ReceiverMode__AutoConnect = 0,
    tt__ReceiverMode__AlwaysConnect = 1,
    tt__ReceiverMode__NeverConnect = 2,
    tt__ReceiverMode__Unknown = 3,
};

enum tt__ReceiverState
{
    tt__ReceiverState__NotConnected = 0,
    tt__ReceiverState__Connecting = 1,
    tt__ReceiverState__Connected = 2,
    tt__ReceiverState__Unknown = 3,
};

// Members the schema requires are decoded as optional, so that a request
// without them reaches its operation and gets its ONVIF fault; answers fill
// them all.
struct tt__ReceiverConfiguration
{
    enum tt__ReceiverMode *Mode 0;
    xsd__anyURI MediaUri 0;
    struct tt__StreamSetup *StreamSetup 0;
    $int __size 0;
    xsd__anyType *__any;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__Receiver
{
    tt__ReferenceToken Token 1;
    struct tt__ReceiverConfiguration *Configuration 1;
    $int __size 0;
    xsd__anyType *__any;
    @xsd__anyAttribute __anyAttribute;
};

struct tt__ReceiverStateInformation
{
    enum tt__ReceiverState State 1;
    bool AutoCreated 1;
    $int __size 0;
    xsd__anyType *__any;
    @xsd__anyAttribute __anyAttribute;
};

struct trv__Capabilities
{
    $int __size 0;
    xsd__anyType *__any;
    @bool *RTP_USCOREMulticast 0;
    @bool *RTP_USCORETCP 0;
    @bool *RTP_USCORERTSP_USCORETCP 0;
    @int SupportedReceivers 1;
    @int *MaximumRTSPURILength 0;
    @xsd__anyAttribute __anyAttribute;
};

struct _trv__GetServiceCapabilities
{
};

struct _trv__GetServiceCapabilitiesResponse
{
    struct trv__Capabilities *Capabilities 1;
};

struct _trv__GetReceivers
{
};

struct _trv__GetReceiversResponse
{
    $int __sizeReceivers 0;
    struct tt__Receiver *Receivers 0;
};

struct _trv__GetReceiver
{
    tt__ReferenceToken ReceiverToken 0;
};

struct _trv__GetReceiverResponse
{
    struct tt__Receiver *Receiver 1;
};

struct _trv__CreateReceiver
{
    struct tt__ReceiverConfiguration *Configuration 0;
};

struct _trv__CreateReceiverResponse
{
    struct tt__Receiver *Receiver 1;
};

struct _trv__DeleteReceiver
{
    tt__ReferenceToken ReceiverToken 0;
};

struct _trv__DeleteReceiverResponse
{
};

struct _trv__ConfigureReceiver
{
    tt__ReferenceToken ReceiverToken 0;
    struct tt__ReceiverConfiguration *Configuration 0;
};

struct _trv__ConfigureReceiverResponse
{
};

struct _trv__SetReceiverMode
{
    tt__ReferenceToken ReceiverToken 0;
    enum tt__ReceiverMode *Mode 0;
};

struct _trv__SetReceiverModeResponse
{
};

struct _trv__GetReceiverState
{
    tt__ReferenceToken ReceiverToken 0;
};

struct _trv__GetReceiverStateResponse
{
    struct tt__ReceiverStateInformation *ReceiverState 1;
};

//gsoap trv service name: ReceiverBinding
//gsoap trv service type: ReceiverPort
//gsoap trv service namespace: http://www.onvif.org/ver10/receiver/wsdl
//gsoap trv service transport: http://schemas.xmlsoap.org/soap/http
//gsoap trv service method-style: document
//gsoap trv service method-encoding: literal

//gsoap trv service method-action: GetServiceCapabilities http://www.onvif.org/ver10/receiver/wsdl/GetServiceCapabilities
int __trv__GetServiceCapabilities(struct _trv__GetServiceCapabilities *trv__GetServiceCapabilities, struct _trv__GetServiceCapabilitiesResponse *trv__GetServiceCapabilitiesResponse);

//gsoap trv service method-action: GetReceivers http://www.onvif.org/ver10/receiver/wsdl/GetReceivers
int __trv__GetReceivers(struct _trv__GetReceivers *trv__GetReceivers, struct _trv__GetReceiversResponse *trv__GetReceiversResponse);

//gsoap trv service method-action: GetReceiver http://www.onvif.org/ver10/receiver/wsdl/GetReceiver
int __trv__GetReceiver(struct _trv__GetReceiver *trv__GetReceiver, struct _trv__GetReceiverResponse *trv__GetReceiverResponse);

//gsoap trv service method-action: CreateReceiver http://www.onvif.org/ver10/receiver/wsdl/CreateReceiver
int __trv__CreateReceiver(struct _trv__CreateReceiver *trv__CreateReceiver, struct _trv__CreateReceiverResponse *trv__CreateReceiverResponse);

//gsoap trv service method-action: DeleteReceiver http://www.onvif.org/ver10/receiver/wsdl/DeleteReceiver
int __trv__DeleteReceiver(struct _trv__DeleteReceiver *trv__DeleteReceiver, struct _trv__DeleteReceiverResponse *trv__DeleteReceiverResponse);

//gsoap trv service method-action: ConfigureReceiver http://www.onvif.org/ver10/receiver/wsdl/ConfigureReceiver
int __trv__ConfigureReceiver(struct _trv__ConfigureReceiver *trv__ConfigureReceiver, struct _trv__ConfigureReceiverResponse *trv__ConfigureReceiverResponse);

//gsoap trv service method-action: SetReceiverMode http://www.onvif.org/ver10/receiver/wsdl/SetReceiverMode
int __trv__SetReceiverMode(struct _trv__SetReceiverMode *trv__SetReceiverMode, struct _trv__SetReceiverModeResponse *trv__SetReceiverModeResponse);

//gsoap trv service method-action: GetReceiverState http://www.onvif.org/ver10/receiver/wsdl/GetReceiverState
int __trv__GetReceiverState(struct _trv__GetReceiverState *trv__GetReceiverState, struct _trv__GetReceiverStateResponse *trv__GetReceiverStateResponse);
