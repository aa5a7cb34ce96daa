/*
 * Turns a GKeyFile into text and lets GLib replace the target with it. The path is resolved under
 * the device root for the write itself; on failure, failure_errno reduces the GLib error to an
 * errno, and a new message is built from that and the device path.
 */
#include "whole_key_file_write.h"

#include "device_root.h"
#include "recorder_files.h"

#include <cerrno>

namespace {

// GLib's message names the host path; the device path is what callers see.
int failure_errno(const GError *failure)
{
    if (failure->domain != G_FILE_ERROR)
        return EIO;
    // PERM and ACCES give the same cause, EACCES; a code not listed gives EIO, as a foreign domain
    // does above.
    switch (failure->code)
    {
    case G_FILE_ERROR_NOSPC:
        return ENOSPC;
    case G_FILE_ERROR_ACCES:
    case G_FILE_ERROR_PERM:
        return EACCES;
    case G_FILE_ERROR_NOENT:
        return ENOENT;
    case G_FILE_ERROR_ROFS:
        return EROFS;
    case G_FILE_ERROR_ISDIR:
        return EISDIR;
    default:
        return EIO;
    }
}

} // namespace

gboolean whole_key_file_write(GKeyFile *keys, const char *device_path, GError **error)
{
    gsize length = 0;
    g_autofree gchar *contents = g_key_file_to_data(keys, &length, nullptr);
    g_autofree gchar *host_path = device_root_resolve(device_path);
    g_autoptr(GError) failure = nullptr;
    if (!g_file_set_contents_full(host_path, contents, static_cast<gssize>(length),
                                  static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                     G_FILE_SET_CONTENTS_DURABLE),
                                  0644, &failure))
    {
        g_set_error(error, RECORDER_FILES_ERROR, RECORDER_FILES_ERROR_WRITE, "cannot write %s: %s", device_path,
                    g_strerror(failure_errno(failure)));
        return FALSE;
    }
    return TRUE;
}
