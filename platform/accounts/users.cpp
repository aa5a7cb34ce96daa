#include "users.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "file_read.h"
#include "login_throttle.h"

namespace {

using user_table = std::unordered_map<std::string, wsd_user>;

// Never changed once made: loading swaps in a new table, and a lookup holds
// the table it read until it is done with the user it found.
std::shared_ptr<const user_table> loaded_users;
std::atomic<unsigned> loads{0};

// The file the users came from and the version of it last looked at, loaded
// or not.
struct followed_file
{
    std::mutex reloading; // one reload at a time
    std::mutex lock;      // of the fields
    std::string path;
    std::optional<file_identity> seen;
};

followed_file &followed()
{
    static auto *file = new followed_file;
    return *file;
}

std::optional<file_identity> identity_at(const char *path)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return std::nullopt;
    return file_identity_from(status);
}

bool same_version(const std::optional<file_identity> &a, const std::optional<file_identity> &b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Whether the followed path (*path) leads to another version than the one
// looked at last; false when nothing was loaded yet.
bool followed_file_changed(followed_file &file, std::string *path)
{
    std::optional<file_identity> seen;
    {
        std::lock_guard<std::mutex> guard(file.lock);
        *path = file.path;
        seen = file.seen;
    }
    return !path->empty() && !same_version(identity_at(path->c_str()), seen);
}

struct level_name
{
    const char *name;
    wsd_user_level level;
};

const level_name level_names[] = {
    {"Administrator", WSD_USER_ADMINISTRATOR},
    {"Operator", WSD_USER_OPERATOR},
    {"User", WSD_USER_USER},
};

gboolean level_from_name(const char *name, wsd_user_level *level)
{
    for (const level_name &entry : level_names)
    {
        if (strcmp(entry.name, name) == 0)
        {
            *level = entry.level;
            return TRUE;
        }
    }
    return FALSE;
}

// Reads the whole file behind path (at most file_read_limit bytes) and checks,
// on the opened file itself, that it is a regular file only its owner may read
// or write: the passwords in it are in the clear.
gboolean read_private_file(const char *path, std::string *contents, std::optional<file_identity> *identity,
                           GError **error)
{
    g_autoptr(GByteArray) data = g_byte_array_new();
    struct stat info;
    switch (const int result = file_read_whole(path, data, &info, identity))
    {
    case 0:
        break;
    case file_read_not_regular:
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "users file %s is not a regular file", path);
        return FALSE;
    case file_read_too_large:
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "users file %s is larger than %" G_GSIZE_FORMAT " bytes",
                    path, file_read_limit);
        return FALSE;
    default:
        g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(result), "cannot read users file %s: %s", path,
                    g_strerror(result));
        return FALSE;
    }
    // Whoever owns the file chooses the passwords and levels.
    if (info.st_uid != geteuid() && info.st_uid != 0)
    {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_PERM,
                    "users file %s is owned by uid %u, neither by this daemon's user (uid %u) nor by root", path,
                    (unsigned)info.st_uid, (unsigned)geteuid());
        return FALSE;
    }
    if ((info.st_mode & 077) != 0)
    {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_PERM,
                    "users file %s is accessible by group or others (mode %04o); it holds passwords and must be "
                    "mode 0600 or stricter",
                    path, (unsigned)(info.st_mode & 07777));
        return FALSE;
    }
    // GKeyFile would end the file at a NUL byte without a word.
    if (data->len > 0 && memchr(data->data, '\0', data->len) != nullptr)
    {
        g_set_error(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_PARSE, "users file %s holds a NUL byte", path);
        return FALSE;
    }
    contents->assign(reinterpret_cast<const char *>(data->data), data->len);
    return TRUE;
}

std::string_view trim_blanks_start(std::string_view text)
{
    while (!text.empty() && g_ascii_isspace(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view trim_blanks_end(std::string_view text)
{
    while (!text.empty() && g_ascii_isspace(text.back()))
        text.remove_suffix(1);
    return text;
}

// GKeyFile merges a repeated group and keeps the last of a repeated key, so
// "[admin] Level=User ... [admin] Level=Administrator" would quietly raise a
// user. A file GKeyFile has accepted is looked at again line by line, as
// GKeyFile reads it, for a group or key named twice. Messages name only the
// group and key.
gboolean check_nothing_repeated(const char *path, const std::string &contents, GError **error)
{
    std::set<std::string_view> groups;
    std::set<std::string_view> keys; // of the current group
    std::string_view group;
    std::string_view rest(contents);
    while (!rest.empty())
    {
        const size_t end = rest.find('\n');
        std::string_view line = trim_blanks_start(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[')
        {
            group = trim_blanks_end(line);
            group = group.substr(1, group.size() >= 2 ? group.size() - 2 : 0);
            if (!groups.insert(group).second)
            {
                g_set_error(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_PARSE, "users file %s: user \"%.*s\" appears twice",
                            path, (int)group.size(), group.data());
                return FALSE;
            }
            keys.clear();
            continue;
        }
        const std::string_view key = trim_blanks_end(line.substr(0, line.find('=')));
        if (!keys.insert(key).second)
        {
            g_set_error(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_PARSE,
                        "users file %s: user \"%.*s\" has the key \"%.*s\" twice", path, (int)group.size(),
                        group.data(), (int)key.size(), key.data());
            return FALSE;
        }
    }
    return TRUE;
}

// GKeyFile's own messages may quote a line of the file, and a line may hold a
// password, so none of them is passed on.
gboolean parse_users(const char *path, const std::string &contents, user_table *users, GError **error)
{
    g_autoptr(GKeyFile) key_file = g_key_file_new();
    if (!g_key_file_load_from_data(key_file, contents.data(), contents.size(), G_KEY_FILE_NONE, NULL))
    {
        g_set_error(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_PARSE, "users file %s is not a valid key file", path);
        return FALSE;
    }
    if (!check_nothing_repeated(path, contents, error))
        return FALSE;

    user_table parsed;
    gsize count = 0;
    g_auto(GStrv) names = g_key_file_get_groups(key_file, &count);
    // A daemon no one can log in to is of no use.
    if (count == 0)
    {
        g_set_error(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_GROUP_NOT_FOUND, "users file %s holds no users", path);
        return FALSE;
    }
    for (gsize i = 0; i < count; i++)
    {
        const char *name = names[i];
        g_autofree gchar *level_text = g_key_file_get_string(key_file, name, "Level", NULL);
        wsd_user_level level;
        if (level_text == NULL || !level_from_name(level_text, &level))
        {
            g_set_error(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_INVALID_VALUE,
                        "users file %s: user \"%s\" needs Level Administrator, Operator or User", path, name);
            return FALSE;
        }
        g_autoptr(GError) password_error = NULL;
        g_autofree gchar *password = g_key_file_get_string(key_file, name, "Password", &password_error);
        // GKeyFile returns a value even when it also reports a bad escape in it.
        if (password_error != NULL &&
            !g_error_matches(password_error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_KEY_NOT_FOUND))
        {
            g_set_error(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_INVALID_VALUE,
                        "users file %s: user \"%s\" has a Password with an invalid escape sequence", path, name);
            return FALSE;
        }
        if (password == NULL || password[0] == '\0')
        {
            g_set_error(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_KEY_NOT_FOUND,
                        "users file %s: user \"%s\" has no Password", path, name);
            return FALSE;
        }
        parsed[name] = wsd_user{level, password};
    }
    *users = std::move(parsed);
    return TRUE;
}

// A user no longer loaded leaves nothing behind in the login throttle: a new
// user given the name starts afresh.
void forget_removed(const std::shared_ptr<const user_table> &before)
{
    if (!before)
        return;
    const std::shared_ptr<const user_table> now = std::atomic_load(&loaded_users);
    for (const auto &entry : *before)
        if (now->find(entry.first) == now->end())
            login_throttle_forget_account(login_throttle_process(), entry.first.c_str());
}

} // namespace

gboolean wsd_security_load_users(const char *host_path, GError **error)
{
    g_return_val_if_fail(error == NULL || *error == NULL, FALSE);
    if (host_path == NULL)
    {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "no users file given");
        return FALSE;
    }
    try
    {
        std::string contents;
        user_table users;
        std::optional<file_identity> identity;
        const gboolean loaded =
            read_private_file(host_path, &contents, &identity, error) && parse_users(host_path, contents, &users, error);
        {
            followed_file &file = followed();
            std::lock_guard<std::mutex> guard(file.lock);
            file.path = host_path;
            // A file that changed while it was read is looked at again next time.
            file.seen = identity;
        }
        if (!loaded)
            return FALSE;
        // Replaced only when the whole file is good.
        const std::shared_ptr<const user_table> before =
            std::atomic_exchange(&loaded_users, std::make_shared<const user_table>(std::move(users)));
        loads.fetch_add(1);
        forget_removed(before);
        return TRUE;
    }
    catch (const std::bad_alloc &)
    {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM, "out of memory loading users file %s", host_path);
        return FALSE;
    }
}

const char *users_level_name(wsd_user_level level)
{
    for (const level_name &entry : level_names)
        if (entry.level == level)
            return entry.name;
    return nullptr;
}

gboolean users_text_check(const char *path, const std::string &contents, GError **error)
{
    user_table users;
    return parse_users(path, contents, &users, error);
}

void users_reload_if_changed(void)
{
    followed_file &file = followed();
    std::string path;
    if (!followed_file_changed(file, &path))
        return;
    std::lock_guard<std::mutex> one_at_a_time(file.reloading);
    // Another thread may have loaded it meanwhile.
    if (!followed_file_changed(file, &path))
        return;
    g_autoptr(GError) error = nullptr;
    if (wsd_security_load_users(path.c_str(), &error))
        g_message("users file %s changed: its users are in force", path.c_str());
    else
        g_warning("users file changed but not taken, the users loaded before stay: %s", error->message);
}

std::string users_file_path(void)
{
    followed_file &file = followed();
    std::lock_guard<std::mutex> guard(file.lock);
    return file.path;
}

unsigned users_generation(void)
{
    return loads.load();
}

void wsd_security_clear_users(void)
{
    std::atomic_store(&loaded_users, std::shared_ptr<const user_table>());
}

std::shared_ptr<const wsd_user> users_find(const char *name)
{
    const std::shared_ptr<const user_table> users = std::atomic_load(&loaded_users);
    if (name == NULL || !users)
        return nullptr;
    auto found = users->find(name);
    if (found == users->end())
        return nullptr;
    // Shares ownership of the whole table, which holds the user.
    return std::shared_ptr<const wsd_user>(users, &found->second);
}

std::vector<std::string> users_names()
{
    const std::shared_ptr<const user_table> users = std::atomic_load(&loaded_users);
    std::vector<std::string> names;
    if (users)
    {
        for (const auto &entry : *users)
            names.push_back(entry.first);
    }
    return names;
}
