// The device's users, loaded once from the users key-file and read-only after.
#pragma once

#include <string>

#include "security.h"

struct wsd_user
{
    wsd_user_level level;
    // As given in the file: a PasswordDigest can only be checked against the
    // clear password.
    std::string password;
};

// The loaded user called name, or NULL. Safe from any thread once loading is done.
const wsd_user *users_find(const char *name);
