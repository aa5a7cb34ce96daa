// Reading the recordings configuration: its groups, and one group's keys.
#include <memory>

#include "param_file.h"
#include "recordings.h"

namespace {

// One key of the group, or nullopt when the group lacks it. Any other failure
// (the file changed into something unreadable meanwhile) is an error.
gboolean read_key(const char *config_path, const char *token, const char *key, std::optional<std::string> *value,
                  GError **error)
{
    g_autoptr(GError) read_error = nullptr;
    g_autofree gchar *text = nullptr;
    // The closing nullptr ends the list of keys. The string handed back is freed with text, so
    // value gets a copy.
    if (param_file_get_key_value_pairs_from_group(&read_error, config_path, token, key, G_TYPE_STRING, &text,
                                                  nullptr))
    {
        *value = std::string(text);
        return TRUE;
    }
    if (g_error_matches(read_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_KEY_NOT_FOUND))
    {
        value->reset();
        return TRUE;
    }
    // Each key is a separate read, so a group gone since recordings_find checked for it also ends
    // here, as a read error and not as an unknown recording.
    g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_READ, "%s", read_error->message);
    return FALSE;
}

// The parameter-file library's answer for a whole file or group, as ours.
void set_lookup_error(const GError *read_error, GError **error)
{
    // A missing file counts as an unknown recording, which agrees with recordings_list finding no
    // tokens in it.
    const bool absent = g_error_matches(read_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_NOT_FOUND) ||
                        g_error_matches(read_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND);
    g_set_error(error, RECORDINGS_ERROR, absent ? RECORDINGS_ERROR_UNKNOWN : RECORDINGS_ERROR_READ, "%s",
                read_error->message);
}

} // namespace

// A configuration file that does not exist holds no recordings: tokens is emptied and the call
// succeeds. On any other failure tokens is left as it was.
gboolean recordings_list(const char *config_path, std::vector<std::string> *tokens, GError **error)
{
    g_autoptr(GError) read_error = nullptr;
    g_auto(GStrv) groups = param_file_get_group_names(&read_error, config_path);
    if (groups == nullptr)
    {
        if (g_error_matches(read_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND))
        {
            tokens->clear();
            return TRUE;
        }
        set_lookup_error(read_error, error);
        return FALSE;
    }
    std::vector<std::string> listed;
    for (gchar **group = groups; *group != nullptr; group++)
        listed.emplace_back(*group);
    *tokens = std::move(listed);
    return TRUE;
}

// Checks for the group, then reads its keys one by one, and fills found only when all of it
// succeeded. The error code separates a recording that is not there (UNKNOWN), one whose StartTime
// does not parse (INVALID) and a configuration that cannot be read (READ); recording_catalog_find
// depends on the difference.
gboolean recordings_find(const char *config_path, const char *token, recording *found, GError **error)
{
    if (token == nullptr)
    {
        g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_UNKNOWN, "No recording token given");
        return FALSE;
    }
    g_autoptr(GError) read_error = nullptr;
    // With no key named, this asks only whether the group is there.
    if (!param_file_get_key_value_pairs_from_group(&read_error, config_path, token, nullptr))
    {
        set_lookup_error(read_error, error);
        return FALSE;
    }

    recording read;
    read.token = token;
    std::optional<std::string> start_time;
    // The chain stops at the first failure, so error is set at most once, as GError requires.
    if (!read_key(config_path, token, "Source", &read.source, error) ||
        !read_key(config_path, token, "Description", &read.description, error) ||
        !read_key(config_path, token, "File", &read.file, error) ||
        !read_key(config_path, token, "StartTime", &start_time, error))
        return FALSE;
    // A recording without StartTime is valid and keeps start_time empty; only a value that is
    // present and does not parse is refused.
    if (start_time)
    {
        read.start_time = recordings_parse_start_time(start_time->c_str());
        if (!read.start_time)
        {
            g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_INVALID,
                        "Recording '%s' has a StartTime that is no UTC dateTime: '%s'", token, start_time->c_str());
            return FALSE;
        }
    }
    *found = std::move(read);
    return TRUE;
}
