#include "device_root.h"

#include <string>

namespace {
// Set once at start-up, before worker threads exist; read-only afterwards.
std::string root = "/";
}

void device_root_set(const char *host_directory)
{
    root = (host_directory && *host_directory) ? host_directory : "/";
}

const char *device_root_get(void)
{
    return root.c_str();
}

gchar *device_root_resolve(const char *device_path)
{
    if (root == "/")
        return g_strdup(device_path);
    return g_build_filename(root.c_str(), device_path, NULL);
}
