/*
 * Holds one device path, set at start-up, and hands out copies of it through a getter with C
 * linkage.
 */
#include "recordings_config_path.h"

#include <string>

#include "wsd_host.h"

namespace {

std::string configured_path = "/etc/ws/onvif/recordings.conf";

} // namespace

void recordings_config_path_set(const char *device_path)
{
    configured_path = device_path;
}

extern "C" int wsd_util_get_onvif_recordings_config_file_path(gchar **path, GError **error)
{
    (void)error; // the path is always known
    *path = g_strdup(configured_path.c_str());
    // 1 means success; the caller owns the copy and frees it with g_free.
    return 1;
}
