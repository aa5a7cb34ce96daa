#include "temp_dir.h"

#include <glib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

temp_dir::temp_dir()
{
    g_autoptr(GError) error = NULL;
    g_autofree gchar *made = g_dir_make_tmp("wsd-security-XXXXXX", &error);
    if (made == NULL)
        throw std::runtime_error(error->message);
    path = made;
}

temp_dir::~temp_dir()
{
    // Whatever a test made in it, folders included; links are removed, never followed.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string temp_dir::write_file(const char *name, const std::string &text, mode_t mode) const
{
    g_autofree gchar *file = g_build_filename(path.c_str(), name, NULL);
    g_autoptr(GError) error = NULL;
    if (!g_file_set_contents(file, text.data(), (gssize)text.size(), &error))
        throw std::runtime_error(error->message);
    // chmod rather than the creation mode: the umask must not decide the test.
    if (chmod(file, mode) != 0)
        throw std::runtime_error("chmod failed");
    return file;
}
