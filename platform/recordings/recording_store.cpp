// The recordings configuration's groups as clients make and change them.
#include "recording_store.h"

#include "param_file.h"
#include "recordings.h"

namespace {

// Tokens are drawn at random, so that a token a client still holds for a
// deleted recording does not come to name a new one.
constexpr int token_attempts = 16;

gboolean refuse(GError **error, const char *reason)
{
    g_set_error_literal(error, RECORDINGS_ERROR, RECORDINGS_ERROR_INVALID, reason);
    return FALSE;
}

gboolean unknown(GError **error, const char *token)
{
    g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_UNKNOWN, "No recording '%s'", token != nullptr ? token : "");
    return FALSE;
}

// A parameter-file failure in the recordings' words. A token that no
// key-file group can be named is no recording's.
gboolean translated(GError *cause, const char *token, GError **error)
{
    if (g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_NOT_FOUND) ||
        g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND) ||
        g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_INVALID))
        return unknown(error, token);
    if (g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_TOO_MANY_GROUPS))
    {
        g_set_error(error, RECORDINGS_ERROR, RECORDINGS_ERROR_FULL, "The device holds %u recordings already",
                    recordings_max);
        return FALSE;
    }
    g_set_error_literal(error, RECORDINGS_ERROR, RECORDINGS_ERROR_WRITE, cause->message);
    return FALSE;
}

// UTF-8 of at most max characters, none of them NUL.
bool text_fits(const std::string &text, glong max)
{
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) &&
           g_utf8_strlen(text.c_str(), -1) <= max;
}

// An identifier: no control character (a line break, a tab) in it.
bool printable(const std::string &text)
{
    for (const char *c = text.c_str(); *c != '\0'; c = g_utf8_next_char(c))
        if (g_unichar_iscntrl(g_utf8_get_char(c)))
            return false;
    return true;
}

} // namespace

gboolean recording_settings_check(const recording_settings &settings, GError **error)
{
    if (settings.source.empty())
        return refuse(error, "Source: SourceId is empty");
    if (!text_fits(settings.source, recording_source_max) || !printable(settings.source))
        return refuse(error, "Source: SourceId must be printable UTF-8 of at most 64 characters");
    if (!text_fits(settings.content, recording_content_max))
        return refuse(error, "Content must be UTF-8 of at most 256 characters");
    return TRUE;
}

gboolean recording_store_create(const char *config_path, const recording_settings &settings, std::string *token,
                                GError **error)
{
    if (!recording_settings_check(settings, error))
        return FALSE;
    for (int attempt = 0; attempt < token_attempts; attempt++)
    {
        g_autofree gchar *candidate = g_strdup_printf("Recording_%08x", g_random_int());
        g_autoptr(GError) write_error = nullptr;
        if (param_file_create_group(&write_error, config_path, candidate, recordings_max, "Source", G_TYPE_STRING,
                                    settings.source.c_str(), "Description", G_TYPE_STRING,
                                    settings.content.c_str(), nullptr))
        {
            *token = candidate;
            return TRUE;
        }
        if (!g_error_matches(write_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_EXISTS))
            return translated(write_error, candidate, error);
    }
    g_set_error_literal(error, RECORDINGS_ERROR, RECORDINGS_ERROR_WRITE, "No free recording token was found");
    return FALSE;
}

gboolean recording_store_configure(const char *config_path, const char *token, const recording_settings &settings,
                                   GError **error)
{
    if (token == nullptr)
        return unknown(error, token);
    if (!recording_settings_check(settings, error))
        return FALSE;
    g_autoptr(GError) write_error = nullptr;
    if (!param_file_update_group(&write_error, config_path, token, "Source", G_TYPE_STRING, settings.source.c_str(),
                                 "Description", G_TYPE_STRING, settings.content.c_str(), nullptr))
        return translated(write_error, token, error);
    return TRUE;
}

gboolean recording_store_delete(const char *config_path, const char *token, GError **error)
{
    if (token == nullptr)
        return unknown(error, token);
    g_autoptr(GError) write_error = nullptr;
    if (!param_file_remove_group(&write_error, config_path, token))
        return translated(write_error, token, error);
    return TRUE;
}
