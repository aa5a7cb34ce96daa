// Changing the users file as onvif-user changes it: under a lock of its
// folder (flock, the same one onvif-user takes), edited line by line so that
// comments, order and other keys stay, written whole to a temporary file with
// the old file's mode and owner, synced and renamed over it, the folder
// synced. The users are loaded again at once. A change is all or nothing:
// any refusal leaves the file as it was.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

#include "user_level.h"

struct user_edit
{
    enum class kind
    {
        create, // a new user: level and password given
        update, // an existing user: level and password given
        remove, // an existing user
    };
    kind what = kind::create;
    std::string name;
    wsd_user_level level = WSD_USER_USER;
    std::optional<std::string> password;
};

enum class users_refusal
{
    none,
    name_invalid,       // not 1 to 64 letters, digits or . _ @ -, beginning with a letter or digit
    name_too_long,      // longer than users_name_max
    name_empty,
    name_clash,         // created but there already, or named twice in one change
    name_unknown,       // updated or removed but not there
    password_missing,   // absent or empty
    password_too_long,  // longer than users_password_max bytes
    password_invalid,   // not UTF-8, or holds a control character other than tab
    last_administrator, // the change would leave no Administrator
    too_many_users,     // more than users_max
    storage,            // the file could not be read or written: error says why
};

// The bounds of the device: onvif-user's names; passwords and users no
// client needs more of, which keep the file far below what is read of it.
constexpr size_t users_name_max = 64;
constexpr size_t users_password_max = 256;
constexpr size_t users_max = 100;

// What a name is refused for, none for a good one.
users_refusal users_name_check(const std::string &name);

// What a password is refused for, none for a good one.
users_refusal users_password_check(const std::optional<std::string> &password);

// Applies edits, in order, to the users file at host_path and loads it again.
// On refusal *refused_name is the user it concerns (empty for the file as a
// whole) and, for storage, error is set; the message names no password.
users_refusal users_file_apply(const char *host_path, const std::vector<user_edit> &edits,
                               std::string *refused_name, GError **error);
