// The recordings configuration's groups as clients make and change them.
#include "recording_store.h"

#include "param_file.h"
#include "recordings.h"
#include "token_groups.h"

namespace {

// The values are positional, so their order has to match the fields of token_group_errors. The
// token_group calls below share this one table, which keeps their errors in the RECORDINGS_ERROR
// domain.
const token_group_errors recording_errors = {RECORDINGS_ERROR,       RECORDINGS_ERROR_UNKNOWN, RECORDINGS_ERROR_FULL,
                                             RECORDINGS_ERROR_WRITE, "recording",              "recordings",
                                             recordings_max};

gboolean refuse(GError **error, const char *reason)
{
    g_set_error_literal(error, RECORDINGS_ERROR, RECORDINGS_ERROR_INVALID, reason);
    return FALSE;
}

gboolean unknown(GError **error, const char *token)
{
    return token_group_unknown(recording_errors, token, error);
}

gboolean translated(GError *cause, const char *token, GError **error)
{
    return token_group_failure(recording_errors, cause, token, error);
}

// UTF-8 of at most max characters, none of them NUL.
bool text_fits(const std::string &text, glong max)
{
    // The explicit size makes a NUL inside the text fail validation, so the count up to the
    // terminator then covers the whole text. Validation comes first because g_utf8_strlen expects
    // valid UTF-8. The bound is in characters: "é" counts one, though it takes two bytes.
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) &&
           g_utf8_strlen(text.c_str(), -1) <= max;
}

// An identifier: no control character (a line break, a tab) in it.
bool printable(const std::string &text)
{
    // Needs text that text_fits has already accepted: g_utf8_next_char steps by the lead byte, and
    // a truncated sequence could carry it past the terminator.
    for (const char *c = text.c_str(); *c != '\0'; c = g_utf8_next_char(c))
        if (g_unichar_iscntrl(g_utf8_get_char(c)))
            return false;
    return true;
}

// An xsd:duration's letters and digits, short: what a reader of the key
// takes as a duration, never a line or a key of its own.
bool duration_shaped(const std::string &text)
{
    // Tests the characters and the length, not their order: "PT0S" passes, a bare "P" does not,
    // and "PT" passes too.
    return g_regex_match_simple("^P[0-9YMDTHS.]{1,40}$", text.c_str(), G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT);
}

} // namespace

gboolean recording_settings_check(const recording_settings &settings, GError **error)
{
    // Tested separately because text_fits and printable both accept an empty text.
    if (settings.source.empty())
        return refuse(error, "Source: SourceId is empty");
    if (!text_fits(settings.source, recording_source_max) || !printable(settings.source))
        return refuse(error, "Source: SourceId must be printable UTF-8 of at most 64 characters");
    // Unlike the source, the content may be empty and may hold control characters.
    if (!text_fits(settings.content, recording_content_max))
        return refuse(error, "Content must be UTF-8 of at most 256 characters");
    if (!duration_shaped(settings.retention))
        return refuse(error, "MaximumRetentionTime must be an xsd:duration");
    return TRUE;
}

gboolean recording_store_create(const char *config_path, const recording_settings &settings, std::string *token,
                                GError **error)
{
    if (!recording_settings_check(settings, error))
        return FALSE;
    // The lambda refers to this call's arguments, so it must not be kept after the call returns.
    // The bound goes along with the group to be written rather than being checked here beforehand,
    // where another request could add a recording in between.
    const auto create = [&](const char *candidate, GError **cause) {
        return param_file_create_group(cause, config_path, candidate, recordings_max, "Source", G_TYPE_STRING,
                                       settings.source.c_str(), "Description", G_TYPE_STRING,
                                       settings.content.c_str(), "MaximumRetentionTime", G_TYPE_STRING,
                                       settings.retention.c_str(), nullptr);
    };
    return token_group_create(recording_errors, "Recording", create, token, error);
}

gboolean recording_store_configure(const char *config_path, const char *token, const recording_settings &settings,
                                   GError **error)
{
    // Comes before the settings check, so a null token is reported as unknown even when the
    // settings are invalid too.
    if (token == nullptr)
        return unknown(error, token);
    if (!recording_settings_check(settings, error))
        return FALSE;
    // The library's error is caught here and freed on return; the caller gets the one translated
    // makes from it.
    g_autoptr(GError) write_error = nullptr;
    if (!param_file_update_group(&write_error, config_path, token, "Source", G_TYPE_STRING, settings.source.c_str(),
                                 "Description", G_TYPE_STRING, settings.content.c_str(), "MaximumRetentionTime",
                                 G_TYPE_STRING, settings.retention.c_str(), nullptr))
        return translated(write_error, token, error);
    return TRUE;
}

gboolean recording_store_delete(const char *config_path, const char *token, GError **error)
{
    return token_group_delete(recording_errors, config_path, token, error);
}
