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

// WS-Discovery as ONVIF clients speak it: the 2005/04 draft with
// WS-Addressing 2004/08 (wsdd10.h; wsdd.h is the later 1.1 standard). gSOAP's
// wsdd plugin serves it; the daemon's discovery/ answers its events.
#import "wsdd10.h"
