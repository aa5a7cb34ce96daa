/*
 * Works out which real file a write has to replace. A link in the last part of the path is
 * followed to its end, then the folder is resolved and compared with the resolved device root, so
 * that neither side of the comparison holds a link. A file that does not exist yet is accepted as
 * long as its folder does.
 */
#include "write_target.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "device_root.h"
#include "write_error.h"

namespace {

struct free_deleter
{
    void operator()(char *text) const { free(text); }
};
using real_path = std::unique_ptr<char, free_deleter>;

// The prefix must end where a path component ends: with root /srv/dev, /srv/dev/etc passes and
// /srv/device does not. Root / already ends in its slash, so that test would refuse /etc.
bool is_within(const char *path, const char *root)
{
    const size_t length = strlen(root);
    if (strcmp(root, "/") == 0)
        return true;
    return strncmp(path, root, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

} // namespace

gboolean write_target_resolve(const gchar *host_path, const gchar *device_path, write_target *target,
                              GError **error)
{
    // Only the last part of the path is looked at as a link: the folders
    // are resolved below, whatever leads to them.
    real_path link_end;
    struct stat status;
    if (lstat(host_path, &status) == 0 && S_ISLNK(status.st_mode))
    {
        link_end.reset(realpath(host_path, nullptr));
        if (!link_end)
            return write_error_set(error, device_path, "its link leads to no file", errno);
    }
    const gchar *file = link_end ? link_end.get() : host_path;

    g_autofree gchar *folder = g_path_get_dirname(file);
    const real_path real_folder(realpath(folder, nullptr));
    if (!real_folder)
        return write_error_set(error, device_path, "its folder", errno);
    const real_path real_root(realpath(device_root_get(), nullptr));
    if (!real_root)
        return write_error_set(error, device_path, "the device root", errno);
    if (!is_within(real_folder.get(), real_root.get()))
        return write_error_set(error, device_path, "it leads out of the device root", 0);

    // Filled only after the last check, so a failure leaves target as it came.
    target->folder = g_strdup(real_folder.get());
    target->name = g_path_get_basename(file);
    target->path = g_build_filename(target->folder, target->name, NULL);
    return TRUE;
}
