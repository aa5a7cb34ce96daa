/*
 * Supplies the endpoint reference and the fixed scope list that identify the device in discovery.
 */
#include "discovery_identity.h"

#include <glib.h>

std::string discovery_endpoint_reference(void)
{
    // Initialised on the first call only, so every later caller gets a copy of the same UUID.
    static const std::string reference = [] {
        g_autofree gchar *uuid = g_uuid_string_random();
        return std::string("urn:uuid:") + uuid;
    }();
    return reference;
}

std::vector<std::string> discovery_scopes(void)
{
    return {
        "onvif://www.onvif.org/type/video_encoder",
        "onvif://www.onvif.org/Profile/Streaming",
        "onvif://www.onvif.org/Profile/G",
        "onvif://www.onvif.org/name/zuzeror_ove_zer",
        "onvif://www.onvif.org/hardware/stand-in",
    };
}
