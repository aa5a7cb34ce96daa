// GetReplayUri: the URI from which a client plays a stored recording back.
#include <glib.h>

#include "duration/duration.h"
#include "host/export.h"
#include "host/replay_handlers.h"
#include "host/soap_faults.h"
#include "host/wsd_host.h"
#include "param_file.h"
#include "replay/enum_value.h"
#include "replay/error_text.h"
#include "replay/replay_configuration.h"
#include "replay/replay_uri_host.h"
#include "replay/rtsp_port.h"
#include "xsoap.h"

namespace {

// A recording exists when the recordings configuration has a group named by
// its token. SOAP_OK, or SOAP_FAULT with the fault recorded. The path and the
// error record live only as long as this check.
int check_recording(struct soap *soap, const char *token)
{
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *path = nullptr;

    if (!wsd_util_get_onvif_recordings_config_file_path(&path, &error)) {
        // The one place where the operator's line comes before the fault.
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%sFailed to get ONVIF recording configuration file path. %s", "",
              error_log_text(error));
        soap_fault_generic(soap, GENERIC_FAULT_LOOKUP_FAILED, error_detail(error));
        return SOAP_FAULT;
    }

    // Without a token there is no group to look for.
    if (token == nullptr) {
        soap_fault_replay_service(soap, REPLAY_FAULT_NO_RECORDING, nullptr);
        return SOAP_FAULT;
    }

    if (param_file_get_key_value_pairs_from_group(&error, path, token, nullptr))
        return SOAP_OK;

    // Codes 1 and 3 (no such group, no such file) mean the recording does not exist.
    if (error != nullptr && (error->code & ~2) == 1) {
        soap_fault_replay_service(soap, REPLAY_FAULT_NO_RECORDING, nullptr);
        return SOAP_FAULT;
    }
    soap_fault_generic(soap, GENERIC_FAULT_LOOKUP_FAILED, error_detail(error));
    g_log(nullptr, G_LOG_LEVEL_WARNING, "%sFailed to find recording '%s'. %s", "", token, error_log_text(error));
    return SOAP_FAULT;
}

int fault_unsupported_protocol(struct soap *soap)
{
    soap_fault_replay_service(soap, REPLAY_FAULT_UNSUPPORTED_PROTOCOL, nullptr);
    g_log(nullptr, G_LOG_LEVEL_WARNING, "%sRequested protocol is not supported", "");
    return SOAP_FAULT;
}

// HTTP keeps the device address whole; UDP, TCP and RTSP go to the RTSP server
// on the same host. SOAP_OK with the base appended, or SOAP_FAULT.
int append_base(struct soap *soap, GString *uri, const struct tt__Transport *transport, char *address)
{
    // Compared unsigned, so that a negative value is unsupported too.
    const unsigned protocol = static_cast<unsigned>(enum_value(transport->Protocol));
    if (protocol == tt__TransportProtocol__HTTP) {
        g_string_append_printf(uri, "%s%s?", address, rtsp_replay_path);
        return SOAP_OK;
    }
    if (protocol > tt__TransportProtocol__RTSP)
        return fault_unsupported_protocol(soap);

    const char *host = replay_uri_cut_host(address);
    if (host == nullptr)
        return fault_unsupported_protocol(soap);

    gint port = 0;
    if (rtsp_port_lookup(&port) == 1)
        g_string_append_printf(uri, "rtsp://%s:%d%s?", host, port, rtsp_replay_path);
    else
        g_string_append_printf(uri, "rtsp://%s%s?", host, rtsp_replay_path);
    return SOAP_OK;
}

// SOAP_OK with the session timeout in seconds appended, or SOAP_FAULT.
int append_session_timeout(struct soap *soap, GString *uri)
{
    char *stored = nullptr;
    if (get_replay_configuration(soap, &stored) != 1) {
        // The reader recorded the fault already.
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%sFailed to retrieve the device session timeout", "");
        return SOAP_FAULT;
    }

    g_autofree gchar *timeout = g_strdup(stored);
    gint64 seconds = 0;
    if (wsd_parse_xsd_durationl(timeout, &seconds) != DURATION_OK) {
        // The client learns that the store holds no usable timeout.
        soap_fault_generic(soap, GENERIC_FAULT_STORAGE_FAILED, nullptr);
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%sFailed to parse the device session timeout: %s", "", timeout);
        return SOAP_FAULT;
    }
    g_string_append_printf(uri, "&session_timeout=%lli", static_cast<long long>(seconds));
    return SOAP_OK;
}

const char *tunnel_name(const struct tt__Transport *tunnel)
{
    switch (enum_value(tunnel->Protocol)) {
    case tt__TransportProtocol__RTSP:
        return "RTSP";
    case tt__TransportProtocol__HTTP:
        return "HTTP";
    case tt__TransportProtocol__TCP:
        return "TCP";
    default:
        return "UDP";
    }
}

} // namespace

extern "C" ZOZ_EXPORT int __trp__GetReplayUri(struct soap *soap, struct _trp__GetReplayUri *request,
                                              struct _trp__GetReplayUriResponse *response)
{
    g_autoptr(GString) uri = g_string_new("");

    if (!wssecurity_uh_allowed_access(soap, "trp:GetReplayUri")) {
        soap_fault_generic(soap, GENERIC_FAULT_ACCESS_DENIED, nullptr);
        return SOAP_FAULT;
    }

    if (check_recording(soap, request->RecordingToken) != SOAP_OK)
        return SOAP_FAULT;

    char *address = wsd_get_wsscheme_addr_userdata(soap);
    if (address == nullptr) {
        soap_fault_generic(soap, GENERIC_FAULT_LOOKUP_FAILED, "Could not retrieve the address of the device");
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%sFailed to retrieve device address", "");
        return SOAP_FAULT;
    }

    // A request without a transport names no protocol this service supports.
    const struct tt__StreamSetup *setup = request->StreamSetup;
    if (setup == nullptr || setup->Transport == nullptr)
        return fault_unsupported_protocol(soap);
    if (append_base(soap, uri, setup->Transport, address) != SOAP_OK)
        return SOAP_FAULT;

    g_string_append_printf(uri, "onvifreplayid=%s", request->RecordingToken);
    g_string_append(uri, "&onvifreplayext=1");
    const bool multicast = enum_value(setup->Stream) == tt__StreamType__RTP_Multicast;
    g_string_append(uri, multicast ? "&streamtype=multicast" : "&streamtype=unicast");

    if (append_session_timeout(soap, uri) != SOAP_OK)
        return SOAP_FAULT;

    // The requested transport itself is not listed, only what it tunnels.
    for (const struct tt__Transport *tunnel = setup->Transport->Tunnel; tunnel != nullptr; tunnel = tunnel->Tunnel)
        g_string_append_printf(uri, "&tunnel=%s", tunnel_name(tunnel));

    response->Uri = xsoap_strdup(soap, uri->str);
    return SOAP_OK;
}
