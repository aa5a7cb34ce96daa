/*
 * Checks a client's request in a fixed order, mode first, then URI, then transport, and stops at
 * the first refusal, so that one call gives one reason. The output is filled after the last check
 * has passed, and its URI comes from the split result, not from the request's own text, which may
 * hold a password.
 */
#include "receiver_config_check.h"

namespace {

gboolean refuse(GError **error, const char *reason)
{
    g_set_error_literal(error, RECEIVERS_ERROR, RECEIVERS_ERROR_INVALID, reason);
    return FALSE;
}

} // namespace

gboolean receivers_check_mode(const std::string &mode, GError **error)
{
    if (mode == "AutoConnect" || mode == "AlwaysConnect" || mode == "NeverConnect")
        return TRUE;
    return refuse(error, "Mode must be AutoConnect, AlwaysConnect or NeverConnect");
}

// What the receivers announce (RTP_Multicast and RTP_TCP false,
// RTP_RTSP_TCP true) is what is taken here.
gboolean receiver_config_check(const receiver_request &request, receiver_accepted *accepted, GError **error)
{
    if (!receivers_check_mode(request.mode, error))
        return FALSE;
    receiver_uri uri;
    if (!receiver_uri_split(request.media_uri, &uri, error))
        return FALSE;
    if (request.stream == "RTP-Multicast")
        return refuse(error, "StreamSetup: the device receives no multicast streams (RTP_Multicast is false)");
    if (request.stream != "RTP-Unicast")
        return refuse(error, "StreamSetup: Stream must be RTP-Unicast");
    if (request.protocol == "TCP")
        return refuse(error, "StreamSetup: the device receives no RTP over plain TCP (RTP_TCP is false); "
                             "RTSP carries RTP over the RTSP connection");
    if (request.protocol != "UDP" && request.protocol != "RTSP" && request.protocol != "HTTP")
        return refuse(error, "StreamSetup: Transport Protocol must be UDP, RTSP or HTTP");
    if (request.tunnel)
        return refuse(error, "StreamSetup: the device takes no Tunnel; Protocol HTTP is RTSP over HTTP");
    // The scheme is compared over its six characters whatever their case, so RTSPS: is refused
    // too; receiver_uri_split has let both schemes through by now.
    if (request.protocol == "HTTP" && g_ascii_strncasecmp(request.media_uri.c_str(), "rtsps:", 6) == 0)
        return refuse(error, "StreamSetup: RTSP over HTTP does not reach an rtsps:// URI");

    // The userinfo goes into credentials alone: of u:p@cam/s after the scheme, cam/s stays in the
    // stored URI, u and p go apart.
    accepted->configuration = {request.mode, uri.shown, request.stream, request.protocol};
    accepted->credentials = uri.credentials;
    return TRUE;
}
