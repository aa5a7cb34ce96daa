/*
 * Keeps changes to the jobs and to what they name from interleaving, with an exclusive flock on a
 * hidden file beside the jobs file. take derives the path, opens the file, checks it, then tries
 * the lock until it succeeds or the wait runs out, and only then hands the descriptor to held.
 */
#include "recording_jobs_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <string>

#include "device_root.h"
#include "recording_jobs.h"

namespace {

constexpr guint poll_interval_ms = 2;

gboolean failed(GError **error, const char *config_path, const char *what, int code)
{
    g_set_error(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_STORAGE, "The lock beside %s %s%s%s", config_path,
                what, code != 0 ? ": " : "", code != 0 ? g_strerror(code) : "");
    return FALSE;
}

// For "/etc/ws/onvif/recording_jobs.conf" the device path is
// "/etc/ws/onvif/.recording_jobs.conf.references"; device_root_resolve turns that into the path to
// open.
std::string lock_host_path(const char *config_path)
{
    g_autofree gchar *folder = g_path_get_dirname(config_path);
    g_autofree gchar *name = g_path_get_basename(config_path);
    g_autofree gchar *device_path = g_strdup_printf("%s/.%s.references", folder, name);
    g_autofree gchar *host_path = device_root_resolve(device_path);
    return host_path;
}

} // namespace

gboolean recording_jobs_lock::take(const char *config_path, GError **error)
{
    const std::string path = lock_host_path(config_path);
    // A link, or a file another account could open (and so hold), is
    // refused rather than used.
    unique_fd file(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    if (file.fd < 0)
        return failed(error, config_path, "cannot be opened", errno);
    struct stat status;
    // Checked through the open descriptor, so the file judged here is the one locked below,
    // whatever the path names by then.
    if (fstat(file.fd, &status) != 0)
        return failed(error, config_path, "cannot be checked", errno);
    // Mode 0600 passes; 0640 leaves a group bit in the mask 077 and is refused.
    if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0)
        return failed(error, config_path, "is not a private regular file of this user", 0);
    // Polled, not waited for in flock: a holder that hangs costs a bounded
    // wait, never a request thread for good.
    for (guint waited = 0;; waited += poll_interval_ms)
    {
        if (flock(file.fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return failed(error, config_path, "cannot be taken", errno);
        // Counts only the sleeps: 5000 is reached after 2500 of 2 ms, and one last try precedes
        // giving up.
        if (waited >= recording_jobs_lock_wait_ms)
            return failed(error, config_path, "was kept by another change too long", 0);
        g_usleep(poll_interval_ms * 1000);
    }
    held.fd = file.release();
    return TRUE;
}
