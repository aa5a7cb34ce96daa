/*
 * Keeps the host path of one temporary folder in a shared string that prefixes each device path,
 * so the root has to be made before the first write.
 */
#include "fuzz_root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <glib.h>

#include "device_root.h"

namespace {

std::string root;

void remove_root(void)
{
    // The error code keeps a failed removal from throwing inside an exit handler, which would
    // terminate the process.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

} // namespace

const std::string &fuzz_root_make(const char *prefix, const char *device_folder)
{
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *pattern = g_strdup_printf("%s-XXXXXX", prefix);
    g_autofree gchar *made = g_dir_make_tmp(pattern, &error);
    if (!made)
    {
        fprintf(stderr, "cannot make the device root: %s\n", error->message);
        abort();
    }
    root = made;
    // Registered after the string was constructed, so the handler runs before its destructor.
    atexit(remove_root);
    device_root_set(root.c_str());
    std::error_code failed;
    std::filesystem::create_directories(root + device_folder, failed);
    if (failed)
        abort();
    return root;
}

void fuzz_root_write(const char *device_path, const uint8_t *data, size_t size)
{
    g_autoptr(GError) error = nullptr;
    const std::string host_path = root + device_path;
    // Replaces the whole file, so no bytes of a longer earlier input remain.
    if (!g_file_set_contents(host_path.c_str(), reinterpret_cast<const gchar *>(data), static_cast<gssize>(size),
                             &error))
    {
        fprintf(stderr, "cannot write %s: %s\n", device_path, error->message);
        abort();
    }
}
