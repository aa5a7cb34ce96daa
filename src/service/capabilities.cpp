// The replay service's capability content, shared by the host's service
// listing and GetServiceCapabilities.
#include "service/capabilities.h"

#include <glib.h>

#include "host/export.h"
#include "xsoap.h"

namespace {

// Attribute names and values are kept by the context without a copy, so they
// are constant texts of the library.
struct recording_capability
{
    const char *name;
    const char *value;
};

constexpr recording_capability recording_capabilities[] = {
    {"MaxStringLength", "4096"},
    {"DynamicTracks", "false"},
    {"DynamicRecordings", "true"},
    {"MediaProfileSource", "true"},
    {"ReceiverSource", "false"},
};

// The session timeouts SetReplayConfiguration accepts, in seconds.
constexpr unsigned int session_timeout_min = 0u;
constexpr unsigned int session_timeout_max = 4294967295u;

} // namespace

extern "C" ZOZ_EXPORT void capabilities_replay(struct soap *soap, struct trp__Capabilities *capabilities)
{
    capabilities->ReversePlayback = false;

    auto *rtp_rtsp_tcp = static_cast<bool *>(xsoap_malloc0(soap, sizeof(bool)));
    capabilities->RTP_USCORERTSP_USCORETCP = rtp_rtsp_tcp;
    *rtp_rtsp_tcp = true;

    g_autofree gchar *range = g_strdup_printf("%u %u", session_timeout_min, session_timeout_max);
    capabilities->SessionTimeoutRange = xsoap_strdup(soap, range);

    auto *extension = static_cast<struct soap_dom_element *>(xsoap_malloc0(soap, sizeof(struct soap_dom_element)));
    // The prefix is part of the name; the element carries no namespace string.
    extension->name = xsoap_strdup(soap, "tt:CapabilitiesExtension");
    capabilities->__any = extension;
    capabilities->__size = 1;

    struct soap_dom_element *recording = xsoap_link_new_child_element(soap, extension);
    recording->name = xsoap_strdup(soap, "RecordingCapabilities");
    for (const recording_capability &capability : recording_capabilities)
        xsoap_link_new_attribute(soap, recording, capability.name, capability.value);
}
