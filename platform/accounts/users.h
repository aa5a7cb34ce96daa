// The device's users, loaded from the users key-file at start-up and again
// on reload. Each load makes a new table, which replaces the old one whole.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "user_level.h"

extern "C" {

// Loads the users key-file (host path) for the whole process, at start-up and
// again on reload, from any thread: requests being checked meanwhile see
// either the old users or the new ones. One group per user name, keys Level
// and Password. Refuses a file that is readable or writable by group or others
// or is no regular file, a file that does not parse and a user with a level
// other than Administrator, Operator or User or without a (non-empty) Password;
// the users loaded before stay then. No message names a password.
gboolean wsd_security_load_users(const char *host_path, GError **error);

// Forgets the loaded users (tests; process exit).
void wsd_security_clear_users(void);
}

// The level's name in the users file ("Administrator" ...); NULL for anonymous.
const char *users_level_name(wsd_user_level level);

// Whether contents would load as a users file (path names it in messages),
// without loading it.
gboolean users_text_check(const char *path, const std::string &contents, GError **error);

// Loads the users file loaded last again when the path now leads to another
// version of it (inode, size or times differ), so that what the device or
// onvif-user wrote is in force for the next login without a signal. A version
// that does not load is warned of once and leaves the users as they were.
// Cheap when nothing changed: one stat.
void users_reload_if_changed(void);

// The host path of the users file loaded last (empty before the first load):
// where the device's own changes go.
std::string users_file_path(void);

// Counts the loads that replaced the users: a server that copies the users
// into an authenticator of its own knows by it when to copy them again.
unsigned users_generation(void);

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

// The names of the loaded users, in no particular order: for a server that
// hands its users to an authenticator of its own (rtspd).
std::vector<std::string> users_names();
