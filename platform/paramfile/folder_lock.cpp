/*
 * Opens the folder, then waits for an exclusive flock() on that descriptor. The lock belongs to
 * the open descriptor, so release() hands both to the caller together.
 */
#include "folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

#include "param_file.h"
#include "unique_fd.h"

int folder_lock_take(const gchar *host_folder, const gchar *device_path, GError **error)
{
    unique_fd folder(open(host_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0)
    {
        g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_WRITE, "Could not write %s: its folder: %s",
                    device_path, g_strerror(errno));
        return -1;
    }
    int locked;
    // A signal can end the wait with EINTR; that is no refusal, so the wait starts again.
    do
        locked = flock(folder.fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0)
    {
        g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_WRITE, "Could not write %s: locking its folder: %s",
                    device_path, g_strerror(errno));
        return -1;
    }
    return folder.release();
}
