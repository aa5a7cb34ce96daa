#include "atomic_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unique_fd.h"
#include "write_error.h"

namespace {

// The temporary file of name is ".<name>." and six of g_mkstemp's characters.
constexpr const char temporary_suffix[] = "XXXXXX";
constexpr const char temporary_characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool is_temporary_of(const char *entry, const gchar *name)
{
    const size_t name_length = strlen(name);
    const size_t suffix_length = sizeof temporary_suffix - 1;
    if (strlen(entry) != name_length + 2 + suffix_length || entry[0] != '.' ||
        strncmp(entry + 1, name, name_length) != 0 || entry[1 + name_length] != '.')
        return false;
    const char *suffix = entry + 2 + name_length;
    return strspn(suffix, temporary_characters) == suffix_length;
}

// The temporary file: removed again unless it has been renamed into place.
struct temporary_file
{
    gchar *path = nullptr;
    unique_fd file;
    bool placed = false;

    temporary_file() = default;
    temporary_file(const temporary_file &) = delete;
    temporary_file &operator=(const temporary_file &) = delete;
    ~temporary_file()
    {
        if (path != nullptr && !placed)
            unlink(path);
        g_free(path);
    }
};

bool write_all(int fd, const gchar *contents, gsize length)
{
    while (length > 0)
    {
        const ssize_t written = write(fd, contents, length);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        contents += written;
        length -= static_cast<gsize>(written);
    }
    return true;
}

// Gives the new file the old one's owner and group, where they differ.
bool keep_owner(int fd, const file_attributes &attributes)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return false;
    if (status.st_uid == attributes.owner && status.st_gid == attributes.group)
        return true;
    return fchown(fd, attributes.owner, attributes.group) == 0;
}

} // namespace

gboolean atomic_replace(int folder_fd, const gchar *host_path, const gchar *device_path, const gchar *contents,
                        gsize length, const file_attributes &attributes, GError **error)
{
    g_autofree gchar *folder = g_path_get_dirname(host_path);
    g_autofree gchar *name = g_path_get_basename(host_path);
    g_autofree gchar *template_name = g_strdup_printf(".%s.%s", name, temporary_suffix);

    temporary_file temporary;
    temporary.path = g_build_filename(folder, template_name, NULL);
    temporary.file.fd = g_mkstemp_full(temporary.path, O_RDWR | O_CLOEXEC, 0600);
    if (temporary.file.fd < 0)
    {
        const int error_number = errno;
        g_clear_pointer(&temporary.path, g_free); // nothing was created
        return write_error_set(error, device_path, "creating a temporary file", error_number);
    }
    if (!write_all(temporary.file.fd, contents, length))
        return write_error_set(error, device_path, "writing", errno);
    // Services that read the file through its group keep reading it. The
    // owner goes first: changing it clears set-id bits that fchmod then sets.
    if (attributes.existed && !keep_owner(temporary.file.fd, attributes))
        return write_error_set(error, device_path, "keeping its owner", errno);
    // fchmod, unlike the creation mode, is not narrowed by the umask.
    if (fchmod(temporary.file.fd, attributes.mode) != 0)
        return write_error_set(error, device_path, "setting its mode", errno);
    if (fsync(temporary.file.fd) != 0)
        return write_error_set(error, device_path, "syncing", errno);
    // A failed close may report a lost write.
    if (close(temporary.file.release()) != 0)
        return write_error_set(error, device_path, "closing", errno);
    if (rename(temporary.path, host_path) != 0)
        return write_error_set(error, device_path, "replacing it", errno);
    temporary.placed = true;
    // The rename itself is durable only once the folder is synced.
    if (fsync(folder_fd) != 0)
        return write_error_set(error, device_path, "syncing its folder", errno);
    return TRUE;
}

void atomic_replace_remove_leftovers(int folder_fd, const gchar *name)
{
    // A descriptor of its own: reading the folder moves its offset.
    const int listing_fd = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0)
        return;
    DIR *listing = fdopendir(listing_fd);
    if (listing == nullptr)
    {
        close(listing_fd);
        return;
    }
    // Best effort: a leftover that stays does no harm to this write.
    while (const struct dirent *entry = readdir(listing))
    {
        if (!is_temporary_of(entry->d_name, name))
            continue;
        struct stat status;
        if (fstatat(folder_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == geteuid())
            unlinkat(folder_fd, entry->d_name, 0);
    }
    closedir(listing);
}
