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
// its operations answer with.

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

struct tt__CapabilitiesExtension
{
    struct tt__ReplayCapabilities *Replay 0;
};

struct tt__Capabilities
{
    struct tt__DeviceCapabilities *Device 0;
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
// WS-Discovery as ONVIF clients speak it: the 2005/04 draft with
// WS-Addressing 2004/08 (wsdd10.h; wsdd.h is the later 1.1 standard). gSOAP's
// wsdd plugin serves it; the daemon's discovery/ answers its events.
#import "wsdd10.h"
