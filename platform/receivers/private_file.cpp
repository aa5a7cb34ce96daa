#include "private_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "device_root.h"
#include "receivers.h"
#include "unique_fd.h"

namespace {

gboolean storage_failure(GError **error, const char *path, int error_number)
{
    g_set_error(error, RECEIVERS_ERROR, RECEIVERS_ERROR_STORAGE, "Could not make %s private: %s", path,
                g_strerror(error_number));
    return FALSE;
}

// The real path of a file, "" (errno set) when there is none.
std::string real_path(const char *path)
{
    char *resolved = realpath(path, nullptr);
    if (resolved == nullptr)
        return {};
    std::string found = resolved;
    free(resolved);
    return found;
}

// The file a symbolic link at host_path leads to, when it lies inside the
// device root (the parameter-file library writes through such a link and
// refuses any other); else "" with errno set.
std::string link_target(const char *host_path)
{
    const std::string target = real_path(host_path);
    const std::string root = real_path(device_root_get());
    if (target.empty() || root.empty())
        return {};
    if (root != "/" && target.compare(0, root.size() + 1, root + "/") != 0)
    {
        errno = EXDEV;
        return {};
    }
    return target;
}

} // namespace

gboolean private_file_ensure(const char *path, GError **error)
{
    g_autofree gchar *host_path = device_root_resolve(path);
    // Non-blocking, so that a FIFO put there cannot hold the caller.
    constexpr int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int descriptor = open(host_path, flags, 0600);
    if (descriptor < 0 && errno == ELOOP)
    {
        const std::string target = link_target(host_path);
        if (target.empty())
            return storage_failure(error, path, errno);
        descriptor = open(target.c_str(), flags, 0600);
    }
    unique_fd file(descriptor);
    if (file.fd < 0)
        return storage_failure(error, path, errno);
    struct stat status = {};
    if (fstat(file.fd, &status) != 0)
        return storage_failure(error, path, errno);
    if (!S_ISREG(status.st_mode))
        return storage_failure(error, path, EINVAL);
    if ((status.st_mode & 077) != 0 && fchmod(file.fd, status.st_mode & 07700) != 0)
        return storage_failure(error, path, errno);
    return TRUE;
}
