// Which file a write replaces. A write through a symbolic link replaces the
// file the link leads to, so that the link stays and keeps leading there;
// that file must lie under the device root.
#pragma once

#include <glib.h>

struct write_target
{
    gchar *folder = nullptr; // real path of the folder holding the file
    gchar *name = nullptr;   // the file's name in it
    gchar *path = nullptr;   // folder and name

    write_target() = default;
    write_target(const write_target &) = delete;
    write_target &operator=(const write_target &) = delete;
    ~write_target()
    {
        g_free(folder);
        g_free(name);
        g_free(path);
    }
};

// Fills target for host_path, the host path of device_path. FALSE with
// PARAM_FILE_ERROR_WRITE when the folder is missing, when a link leads to no
// file, or when the file lies outside the device root; messages name
// device_path.
gboolean write_target_resolve(const gchar *host_path, const gchar *device_path, write_target *target,
                              GError **error);
