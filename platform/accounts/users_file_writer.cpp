/*
 * Applies a batch of user edits to the key-file that holds the users and puts the result in force.
 * users_file_apply locks the file's folder, reads the file into a users_lines, passes the edits
 * one by one through edit_one, checks the result as a whole, replaces the file by a rename and
 * loads it again. Edits change only the lines in memory, so a refusal before the replacement
 * leaves the file as it was. Working on lines rather than on a parsed key-file keeps comments,
 * blank lines and unknown keys of the users left alone.
 */
#include "users_file_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "file_read.h"
#include "unique_fd.h"
#include "users.h"

namespace {

// The folder lock is onvif-user's too; a holder that never lets go is waited
// for this long, in steps.
constexpr int lock_attempts = 100;
// 100 attempts 50 ms apart make a wait of about 5 seconds.
constexpr useconds_t lock_step_us = 50 * 1000;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && g_ascii_isspace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && g_ascii_isspace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The group a line opens, as the key-file reader takes it.
std::optional<std::string> group_of(const std::string &line)
{
    // Blanks around the header are ignored, so "  [admin] " opens the group "admin". The size
    // check keeps a lone "[" from counting as both brackets.
    const std::string_view text = trimmed(line);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        return std::string(text.substr(1, text.size() - 2));
    return std::nullopt;
}

// The key of a key=value line, else empty.
std::string key_of(const std::string &line)
{
    // The first '=' splits the line, so "Password = a=b" has the key "Password" and the rest
    // belongs to the value.
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '#' || text.front() == '[' || text.find('=') == std::string_view::npos)
        return {};
    return std::string(trimmed(text.substr(0, text.find('='))));
}

// The password as the key-file reader gives it back.
std::string escaped(const std::string &password)
{
    // A backslash has to be doubled or the reader would take it as the start of an escape, and a
    // leading blank would be dropped if written plainly. The password "a b\c" becomes "a\sb\\c".
    // Line breaks are not handled here: users_password_check has refused them before.
    std::string out;
    for (char c : password)
    {
        if (c == '\\')
            out += "\\\\";
        else if (c == ' ')
            out += "\\s";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// The users file as lines, each ending with a newline.
struct users_lines
{
    // A last line without a newline is given one, so that a line appended later starts on its own:
    // "a\nb" is held as "a\n" and "b\n". An empty file has no lines.
    std::vector<std::string> lines;

    explicit users_lines(const std::string &text)
    {
        size_t start = 0;
        while (start < text.size())
        {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n");
            start = end == std::string::npos ? text.size() : end + 1;
        }
    }

    std::string text() const
    {
        std::string out;
        for (const std::string &line : lines)
            out += line;
        return out;
    }

    // [start, end) of name's group, its header included.
    std::optional<std::pair<size_t, size_t>> span(const std::string &name) const
    {
        // A group runs to the next header or the end of the file, and blank lines and comments on
        // the way count as part of it. With the lines "[a]", "Level=User", "[b]", the span of "a"
        // is [0, 2) and that of "b" is [2, 3). The first group of the name is the one found.
        std::optional<size_t> start;
        for (size_t i = 0; i < lines.size(); i++)
        {
            const std::optional<std::string> group = group_of(lines[i]);
            if (!group)
                continue;
            if (start)
                return std::make_pair(*start, i);
            if (*group == name)
                start = i;
        }
        if (start)
            return std::make_pair(*start, lines.size());
        return std::nullopt;
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const std::string &line : lines)
            if (std::optional<std::string> group = group_of(line))
                found.push_back(*group);
        return found;
    }

    // The name must have a group, since the span is used unchecked; administrators() takes its
    // names from the headers themselves. When Level is repeated the last one counts, and without
    // one the result is empty, which matches no level.
    std::string level_of(const std::string &name) const
    {
        const auto where = span(name);
        std::string level;
        for (size_t i = where->first + 1; i < where->second; i++)
            if (key_of(lines[i]) == "Level")
                level = std::string(trimmed(std::string_view(lines[i]).substr(lines[i].find('=') + 1)));
        return level;
    }

    // Sets key in name's group, in place of the line that has it or right
    // after the header.
    void set(const std::string &name, const char *key, const std::string &value)
    {
        // The group must exist; edit_one makes sure of it before an update. The value is written
        // as given, so a password has to come through escaped() first.
        const auto where = span(name);
        const std::string line = std::string(key) + "=" + value + "\n";
        for (size_t i = where->first + 1; i < where->second; i++)
            if (key_of(lines[i]) == key)
            {
                lines[i] = line;
                return;
            }
        lines.insert(lines.begin() + static_cast<long>(where->first) + 1, line);
    }

    void add(const std::string &name, wsd_user_level level, const std::string &password)
    {
        // A blank line sets the new group apart, unless the file is empty or already ends with
        // one.
        if (!lines.empty() && !trimmed(lines.back()).empty())
            lines.push_back("\n");
        lines.push_back("[" + name + "]\n");
        lines.push_back(std::string("Level=") + users_level_name(level) + "\n");
        lines.push_back("Password=" + escaped(password) + "\n");
    }

    // Takes out the header and everything up to the next one. The group must exist, which edit_one
    // checks first.
    void remove(const std::string &name)
    {
        const auto where = span(name);
        lines.erase(lines.begin() + static_cast<long>(where->first), lines.begin() + static_cast<long>(where->second));
    }

    size_t administrators() const
    {
        const std::vector<std::string> all = names();
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [this](const std::string &name) {
            return level_of(name) == users_level_name(WSD_USER_ADMINISTRATOR);
        }));
    }
};

// Makes one edit in memory. The order matters: the password is checked before the switch
// dereferences it. Only a new name has to pass users_name_check, so a user whose name in the file
// breaks those rules can still be updated or removed.
users_refusal edit_one(users_lines *users, const user_edit &edit)
{
    const bool exists = users->span(edit.name).has_value();
    if (edit.what != user_edit::kind::remove)
    {
        // A name that is no user cannot be updated either, whatever it holds.
        if (edit.what == user_edit::kind::create)
        {
            const users_refusal name = users_name_check(edit.name);
            if (name != users_refusal::none)
                return name;
        }
        // A create needs the name to be free and an update needs it taken: with exists true a
        // create gives name_clash, with exists false an update gives name_unknown.
        if (exists != (edit.what == user_edit::kind::update))
            return exists ? users_refusal::name_clash : users_refusal::name_unknown;
        const users_refusal password = users_password_check(edit.password);
        if (password != users_refusal::none)
            return password;
    }
    switch (edit.what)
    {
    case user_edit::kind::create:
        users->add(edit.name, edit.level, *edit.password);
        break;
    case user_edit::kind::update:
        users->set(edit.name, "Level", users_level_name(edit.level));
        users->set(edit.name, "Password", escaped(*edit.password));
        break;
    case user_edit::kind::remove:
        if (!exists)
            return users_refusal::name_unknown;
        users->remove(edit.name);
        break;
    }
    return users_refusal::none;
}

// Returns the refusal as well as setting the error, so that a caller can do both in one return
// statement.
users_refusal storage_failure(GError **error, const char *path, const char *what, int error_number)
{
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(error_number), "cannot %s users file %s: %s", what, path,
                g_strerror(error_number));
    return users_refusal::storage;
}

// Waits, bounded, for the folder's lock.
bool lock_folder(int folder)
{
    for (int attempt = 0; attempt < lock_attempts; attempt++)
    {
        if (flock(folder, LOCK_EX | LOCK_NB) == 0)
            return true;
        // Only a lock held elsewhere or an interrupted call is worth another attempt; any other
        // error is returned at once with errno left for the caller's message.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        usleep(lock_step_us);
    }
    // usleep may have changed errno since the last attempt, and the caller reports it.
    errno = EWOULDBLOCK;
    return false;
}

// Replaces path with text: a temporary file beside it with the old file's
// mode and owner, synced, renamed, the folder synced.
users_refusal replace_file(int folder, const char *path, const struct stat &old, const std::string &text,
                           GError **error)
{
    // The temporary file lies in the same folder because rename replaces a file in one step only
    // within a file system.
    g_autofree gchar *staging = g_strdup_printf("%s.XXXXXX", path);
    // Created with mode 0600, so the passwords are not open to others before the old mode is set.
    unique_fd file(g_mkstemp_full(staging, O_WRONLY | O_CLOEXEC, 0600));
    if (file.fd < 0)
        return storage_failure(error, path, "write", errno);
    // Holds the first error. Each later step runs only while it is 0, so a half-written file never
    // reaches the rename.
    int failed = 0;
    // A refused change of owner is put up with only when the old file belonged to this process's
    // own user and group. The owner is set before the mode because changing it can clear mode
    // bits.
    if (fchown(file.fd, old.st_uid, old.st_gid) != 0 && (old.st_uid != geteuid() || old.st_gid != getegid()))
        failed = errno;
    if (failed == 0 && fchmod(file.fd, old.st_mode & 07777) != 0)
        failed = errno;
    // write may take only part of the text, or be interrupted by a signal; the loop goes on from
    // what has been written.
    for (size_t written = 0; failed == 0 && written < text.size();)
    {
        const ssize_t count = write(file.fd, text.data() + written, text.size() - written);
        if (count < 0 && errno != EINTR)
            failed = errno;
        else if (count > 0)
            written += static_cast<size_t>(count);
    }
    // The contents must be on disk before the rename, or a crash could leave the name leading to
    // an incomplete file.
    if (failed == 0 && fsync(file.fd) != 0)
        failed = errno;
    if (failed == 0 && rename(staging, path) != 0)
        failed = errno;
    if (failed != 0)
    {
        unlink(staging);
        return storage_failure(error, path, "write", failed);
    }
    // Makes the rename itself last through a crash. The new file is already in place under its
    // name here.
    fsync(folder);
    return users_refusal::none;
}

} // namespace

// The name becomes a group header as it stands, without escaping, so brackets and line breaks must
// not get through.
users_refusal users_name_check(const std::string &name)
{
    if (name.empty())
        return users_refusal::name_empty;
    if (name.size() > users_name_max)
        return users_refusal::name_too_long;
    if (!g_ascii_isalnum(name[0]))
        return users_refusal::name_invalid;
    for (char c : name)
        if (!g_ascii_isalnum(c) && strchr("._@-", c) == nullptr)
            return users_refusal::name_invalid;
    return users_refusal::none;
}

// The limit counts bytes, not characters. The key-file reader takes only UTF-8 values, hence the
// validation.
users_refusal users_password_check(const std::optional<std::string> &password)
{
    if (!password || password->empty())
        return users_refusal::password_missing;
    if (password->size() > users_password_max)
        return users_refusal::password_too_long;
    if (!g_utf8_validate(password->data(), static_cast<gssize>(password->size()), nullptr))
        return users_refusal::password_invalid;
    // Control characters other than tab are refused, as a newline would end the Password line
    // early; tab has an escape. The unsigned type matters: as signed values the bytes of a
    // non-ASCII letter would be negative and fall under 0x20.
    for (unsigned char c : *password)
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return users_refusal::password_invalid;
    return users_refusal::none;
}

// The error is set only when the result is storage. refused_name holds the name of the edit that
// was refused, and is empty when the refusal concerns the file or the users as a whole.
users_refusal users_file_apply(const char *host_path, const std::vector<user_edit> &edits,
                               std::string *refused_name, GError **error)
{
    refused_name->clear();
    // A link is written through, as onvif-user writes it: the file it leads
    // to is replaced, the link stays.
    char *resolved = realpath(host_path, nullptr);
    if (resolved == nullptr)
        return storage_failure(error, host_path, "find", errno);
    const std::string target = resolved;
    free(resolved);
    g_autofree gchar *folder_path = g_path_get_dirname(target.c_str());
    unique_fd folder(open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0)
        return storage_failure(error, host_path, "open the folder of the", errno);
    // Taken before the file is read and kept past the rename, so that no other holder of the lock
    // changes the file in between. The folder is locked rather than the file because each
    // replacement puts a new file under the name.
    if (!lock_folder(folder.fd))
        return storage_failure(error, host_path, "lock the folder of the", errno);

    g_autoptr(GByteArray) data = g_byte_array_new();
    struct stat old;
    std::optional<file_identity> identity;
    switch (const int result = file_read_whole(target.c_str(), data, &old, &identity))
    {
    case 0:
        break;
    case file_read_not_regular:
        return storage_failure(error, host_path, "replace", EINVAL);
    case file_read_too_large:
        return storage_failure(error, host_path, "read", EFBIG);
    default:
        return storage_failure(error, host_path, "read", result);
    }
    users_lines users(std::string(reinterpret_cast<const char *>(data->data), data->len));

    // A name may occur once in a batch, whatever the edits are: removing "bob" and creating "bob"
    // again in one call is a name_clash.
    std::vector<std::string> named;
    for (const user_edit &edit : edits)
    {
        *refused_name = edit.name;
        if (std::find(named.begin(), named.end(), edit.name) != named.end())
            return users_refusal::name_clash;
        named.push_back(edit.name);
        const users_refusal refusal = edit_one(&users, edit);
        if (refusal != users_refusal::none)
            return refusal;
    }
    refused_name->clear();
    // The limits on the whole file are checked after the last edit, so the order within a batch
    // does not matter: removing the only administrator and creating another in the same call
    // passes.
    if (users.names().size() > users_max)
        return users_refusal::too_many_users;
    if (users.administrators() == 0)
        return users_refusal::last_administrator;
    // What is written loads: a file that would not is refused here, whole.
    const std::string text = users.text();
    if (!users_text_check(host_path, text, error))
        return users_refusal::storage;
    const users_refusal written = replace_file(folder.fd, target.c_str(), old, text, error);
    if (written != users_refusal::none)
        return written;
    // Loaded by the path given, not the resolved one, so that later reloads keep following the
    // link. The file is already replaced here; should loading fail, the users loaded before stay
    // in force.
    if (!wsd_security_load_users(host_path, error))
        return users_refusal::storage;
    return users_refusal::none;
}
