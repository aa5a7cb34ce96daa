// The device's users, loaded from the users key-file at start-up and again
// on reload. Each load makes a new table, which replaces the old one whole.
#pragma once

#include <memory>
#include <string>

#include "security.h"

struct wsd_user
{
    wsd_user_level level;
    // As given in the file: a PasswordDigest can only be checked against the
    // clear password.
    std::string password;
};

// The loaded user called name, or NULL. Safe from any thread, also while the
// users are loaded again: the user found stays valid as long as it is held,
// even when a reload has replaced the table it came from.
std::shared_ptr<const wsd_user> users_find(const char *name);
