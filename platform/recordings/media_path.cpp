// Where a recording's media lies on the host. The File= key names a device
// path; the kernel resolves it with the device root as "/" (openat2
// RESOLVE_IN_ROOT), so neither "..", nor an absolute link, nor a link to a
// host path can lead out of the root.
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "device_root.h"
#include "recordings.h"
#include "unique_fd.h"

namespace {

// -1, with the error set.
int media_error(const recording &found, const char *reason, GError **error)
{
    g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_MEDIA, "Media '%s' of recording '%s' %s",
                found.file->c_str(), found.token.c_str(), reason);
    return -1;
}

int open_in_root(int root, const char *device_path)
{
    struct open_how how = {};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    // The path is taken relative to the root descriptor.
    while (*device_path == '/')
        device_path++;
    for (;;)
    {
        const long opened = syscall(SYS_openat2, root, *device_path ? device_path : ".", &how, sizeof how);
        if (opened >= 0 || errno != EAGAIN)
            return static_cast<int>(opened);
    }
}

} // namespace

int recordings_media_open(const recording &found, GError **error)
{
    if (!found.file || found.file->empty())
    {
        g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_NO_MEDIA, "Recording '%s' names no media File",
                    found.token.c_str());
        return -1;
    }
    if (!g_path_is_absolute(found.file->c_str()))
        return media_error(found, "is no absolute device path", error);

    const unique_fd root(open(device_root_get(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0)
        return media_error(found, "cannot be looked up: the device root cannot be opened", error);
    unique_fd media(open_in_root(root.fd, found.file->c_str()));
    if (media.fd < 0)
    {
        const int saved = errno;
        g_autofree gchar *reason = g_strdup_printf("cannot be opened: %s", g_strerror(saved));
        return media_error(found, reason, error);
    }
    struct stat info = {};
    if (fstat(media.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return media_error(found, "is no regular file", error);
    return media.release();
}

gboolean recordings_media_host_path(const recording &found, std::string *host_path, GError **error,
                                    struct stat *status)
{
    const unique_fd media(recordings_media_open(found, error));
    if (media.fd < 0)
        return FALSE;
    if (status != nullptr && fstat(media.fd, status) != 0)
    {
        media_error(found, "cannot be looked at", error);
        return FALSE;
    }

    // The opened file's own path: free of links, so what opens it later finds
    // this file.
    g_autofree gchar *link = g_strdup_printf("/proc/self/fd/%d", media.fd);
    char resolved[PATH_MAX];
    const ssize_t length = readlink(link, resolved, sizeof resolved);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof resolved)
    {
        media_error(found, "has no path this process can name", error);
        return FALSE;
    }
    host_path->assign(resolved, static_cast<size_t>(length));
    return TRUE;
}
