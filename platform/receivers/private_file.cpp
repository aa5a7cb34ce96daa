#include "private_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

gboolean private_file_ensure(const char *path, GError **error)
{
    g_autofree gchar *host_path = device_root_resolve(path);
    // Non-blocking, so that a FIFO put there cannot hold the caller.
    unique_fd file(open(host_path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (file.fd < 0)
        return errno == ELOOP ? TRUE : storage_failure(error, path, errno);
    struct stat status = {};
    if (fstat(file.fd, &status) != 0)
        return storage_failure(error, path, errno);
    if (!S_ISREG(status.st_mode))
        return storage_failure(error, path, EINVAL);
    if ((status.st_mode & 077) != 0 && fchmod(file.fd, status.st_mode & 07700) != 0)
        return storage_failure(error, path, errno);
    return TRUE;
}
