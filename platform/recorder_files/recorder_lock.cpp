/*
 * Uses flock on one file to tell whether a recorder runs: recorder_lock_take wants it exclusively,
 * and recorder_running probes with a shared lock that it gives back at once. Shared locks do not
 * exclude one another, so two probing readers do not take each other for a recorder.
 */
#include "recorder_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "device_root.h"

int recorder_lock_take(GError **error)
{
    g_autofree gchar *folder = device_root_resolve(recorder_state_folder);
    g_autofree gchar *path = device_root_resolve(recorder_lock_path);
    if (g_mkdir_with_parents(folder, 0755) != 0)
    {
        g_set_error(error, RECORDER_FILES_ERROR, RECORDER_FILES_ERROR_WRITE, "cannot make %s: %s",
                    recorder_state_folder, g_strerror(errno));
        return -1;
    }
    // The lock lasts as long as the open descriptor, so close-on-exec keeps a program started by
    // the recorder from holding it on.
    const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        g_set_error(error, RECORDER_FILES_ERROR, RECORDER_FILES_ERROR_WRITE, "cannot open %s: %s",
                    recorder_lock_path, g_strerror(errno));
        return -1;
    }
    // A reader holds the lock shared for an instant only; a recorder for good.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        g_usleep(10 * 1000);
    }
    close(fd);
    g_set_error(error, RECORDER_FILES_ERROR, RECORDER_FILES_ERROR_RUNNING,
                "another recorder holds %s", recorder_lock_path);
    return -1;
}

bool recorder_running(void)
{
    g_autofree gchar *path = device_root_resolve(recorder_lock_path);
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Worked out before close, which may change errno. Only EWOULDBLOCK counts as held.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd); // also gives back a shared lock just taken
    return held;
}
