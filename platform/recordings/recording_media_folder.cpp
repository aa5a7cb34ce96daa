// Removing a recording's media folder through descriptors opened without
// following links, so that a link planted in the device root cannot turn the
// removal onto files outside it.
#include "recording_media_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "device_root.h"
#include "recording_store.h"
#include "recordings.h"
#include "unique_fd.h"

namespace {

// The recorder writes segments in the folder and perhaps one level of
// folders below; anything deeper is no media of its own.
constexpr int depth_max = 4;

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

gboolean removal_failure(GError **error, const char *token, const char *what, int error_number)
{
    g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_WRITE, "Could not remove the media of recording '%s': %s: %s",
                token, what, g_strerror(error_number));
    return FALSE;
}

bool plain_name(const char *name)
{
    return *name != '\0' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && strchr(name, '/') == nullptr;
}

// Removes everything inside folder; 0 or the errno of the first failure.
int remove_contents(int folder, int depth)
{
    if (depth > depth_max)
        return ELOOP;
    const int listing_fd = dup(folder);
    if (listing_fd < 0)
        return errno;
    DIR *listing = fdopendir(listing_fd);
    if (listing == nullptr)
    {
        const int error_number = errno;
        close(listing_fd);
        return error_number;
    }
    int failure = 0;
    while (failure == 0)
    {
        errno = 0;
        const struct dirent *entry = readdir(listing);
        if (entry == nullptr)
        {
            failure = errno;
            break;
        }
        if (!plain_name(entry->d_name))
            continue;
        struct stat status = {};
        if (fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        {
            failure = errno;
            break;
        }
        if (S_ISDIR(status.st_mode))
        {
            unique_fd inner(openat(folder, entry->d_name, folder_flags));
            if (inner.fd < 0)
                failure = errno;
            else if ((failure = remove_contents(inner.fd, depth + 1)) == 0 &&
                     unlinkat(folder, entry->d_name, AT_REMOVEDIR) != 0)
                failure = errno;
        }
        // A link goes as a link: what it leads to stays.
        else if (unlinkat(folder, entry->d_name, 0) != 0)
            failure = errno;
    }
    closedir(listing);
    return failure;
}

// The device's media folder, each folder on the way opened from the one
// before, none through a link (a link there means the device made no folder
// of its own), made first when missing with make. -1 with errno set and
// *failed_at naming where otherwise.
int open_media_folders(bool make, const char **failed_at)
{
    *failed_at = "the device root";
    unique_fd parent(open(device_root_get(), folder_flags & ~O_NOFOLLOW));
    if (parent.fd < 0)
        return -1;
    *failed_at = recordings_device_media_folder;
    g_auto(GStrv) steps = g_strsplit(recordings_device_media_folder + 1, "/", -1);
    for (gchar **step = steps; *step != nullptr; step++)
    {
        if (make && mkdirat(parent.fd, *step, 0750) != 0 && errno != EEXIST)
            return -1;
        const int next = openat(parent.fd, *step, folder_flags);
        if (next < 0)
            return -1;
        close(parent.release());
        parent.fd = next;
    }
    return parent.release();
}

} // namespace

gboolean recording_media_folder_remove(const char *token, GError **error)
{
    if (token == nullptr || !plain_name(token))
        return TRUE;
    const char *failed_at = nullptr;
    unique_fd parent(open_media_folders(false, &failed_at));
    if (parent.fd < 0)
        return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? TRUE
                                                                     : removal_failure(error, token, failed_at, errno);
    unique_fd folder(openat(parent.fd, token, folder_flags));
    if (folder.fd < 0)
        return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? TRUE
                                                                     : removal_failure(error, token, token, errno);
    const int failure = remove_contents(folder.fd, 0);
    if (failure != 0)
        return removal_failure(error, token, token, failure);
    if (unlinkat(parent.fd, token, AT_REMOVEDIR) != 0 && errno != ENOENT)
        return removal_failure(error, token, token, errno);
    return TRUE;
}

namespace {

gboolean making_failure(GError **error, const char *token, const char *what, int error_number)
{
    g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_WRITE,
                "Could not make the media folder of recording '%s': %s: %s", token, what, g_strerror(error_number));
    return FALSE;
}

} // namespace

gboolean recording_media_folder_make(const char *token, std::string *host_path, GError **error)
{
    if (token == nullptr || !plain_name(token))
    {
        g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_WRITE, "A recording token is no folder name");
        return FALSE;
    }
    const char *failed_at = nullptr;
    unique_fd parent(open_media_folders(true, &failed_at));
    if (parent.fd < 0)
        return making_failure(error, token, failed_at, errno);
    if (mkdirat(parent.fd, token, 0750) != 0 && errno != EEXIST)
        return making_failure(error, token, token, errno);
    unique_fd folder(openat(parent.fd, token, folder_flags));
    if (folder.fd < 0)
        return making_failure(error, token, token, errno);
    g_autofree gchar *device_path = g_build_filename(recordings_device_media_folder, token, nullptr);
    g_autofree gchar *resolved = device_root_resolve(device_path);
    *host_path = resolved;
    return TRUE;
}
