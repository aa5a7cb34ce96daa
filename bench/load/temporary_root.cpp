/*
 * Copies the demo root into a scratch folder, adds a users file and deletes it all on destruction.
 * Each constructor step returns early on failure. Since made is set last, a partial root leaves
 * ok() false but is still removed.
 */
#include "temporary_root.h"

#include <glib.h>
#include <openssl/rand.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

std::string make_scratch()
{
    g_autofree gchar *made = g_dir_make_tmp("zoz-load-XXXXXX", nullptr);
    return made != nullptr ? made : "";
}

} // namespace

std::string random_password()
{
    unsigned char bytes[18];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return "";
    g_autofree gchar *text = g_base64_encode(bytes, sizeof bytes);
    return text;
}

// Members are initialised in declaration order, so scratch is set before path is built from it.
temporary_root::temporary_root(const char *demo_root)
    : scratch(make_scratch()), path(scratch + "/root"), password(random_password())
{
    // With no scratch folder path would be "/root", so this returns before copying anything there.
    if (scratch.empty() || password.empty())
        return;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy(demo_root, path, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error)
        return;
    const std::string users = path + "/etc/ws/users.conf";
    {
        // Created 0600 before the password is written into it.
        std::ofstream(users).close();
        fs::permissions(users, fs::perms::owner_read | fs::perms::owner_write, error);
        if (error)
            return;
        std::ofstream stream(users);
        stream << "[" << user << "]\nLevel=Administrator\nPassword=" << password << "\n";
        if (!stream.flush())
            return;
    }
    made = true;
}

temporary_root::~temporary_root()
{
    // Failures go into ignored, as an exception leaving a destructor would end the program.
    std::error_code ignored;
    if (!scratch.empty())
        std::filesystem::remove_all(scratch, ignored);
}
