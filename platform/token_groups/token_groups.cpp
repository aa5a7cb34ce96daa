/*
 * Keeps groups of a parameter file under random tokens and reports failures in the caller's own
 * error domain, codes and nouns. Create, delete and list pass a param_file error to one
 * translator, which fills the caller's error and returns FALSE, so its result can be returned
 * directly.
 */
#include "token_groups.h"

#include "param_file.h"

namespace {

// Collisions of 32 random bits are rare; a run of them means something else
// is wrong.
constexpr int token_attempts = 16;

} // namespace

gboolean token_group_unknown(const token_group_errors &errors, const char *token, GError **error)
{
    g_set_error(error, errors.domain, errors.unknown, "No %s '%s'", errors.noun, token != nullptr ? token : "");
    return FALSE;
}

gboolean token_group_failure(const token_group_errors &errors, const GError *cause, const char *token,
                             GError **error)
{
    // A missing file holds no groups, so any token looked up in it is unknown; a name refused as
    // invalid is treated alike.
    if (g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_NOT_FOUND) ||
        g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND) ||
        g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_INVALID))
        return token_group_unknown(errors, token, error);
    if (g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_TOO_MANY_GROUPS))
        g_set_error(error, errors.domain, errors.full, "The device holds %u %s already", errors.max, errors.plural);
    else
        g_set_error_literal(error, errors.domain, errors.storage, cause->message);
    // cause must be set by now: the storage branch above reads its message.
    return FALSE;
}

gboolean token_group_create(const token_group_errors &errors, const char *prefix,
                            const std::function<gboolean(const char *candidate, GError **cause)> &create,
                            std::string *token, GError **error)
{
    for (int attempt = 0; attempt < token_attempts; attempt++)
    {
        // The number is padded to eight hex digits: prefix "Rec" and 0x1a2b give "Rec_00001a2b".
        g_autofree gchar *candidate = g_strdup_printf("%s_%08x", prefix, g_random_int());
        g_autoptr(GError) cause = nullptr;
        // The callback itself finds out whether the name is taken, so there is no separate check
        // beforehand. cause is new in each round, as a GError must be NULL before it is set.
        if (create(candidate, &cause))
        {
            *token = candidate;
            return TRUE;
        }
        // A taken name is worth another try; any other failure would not be cured by a new number
        // and ends the loop.
        if (!g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_EXISTS))
            return token_group_failure(errors, cause, candidate, error);
    }
    g_set_error(error, errors.domain, errors.storage, "No free %s token was found", errors.noun);
    return FALSE;
}

gboolean token_group_delete(const token_group_errors &errors, const char *path, const char *token, GError **error)
{
    if (token == nullptr)
        return token_group_unknown(errors, token, error);
    g_autoptr(GError) cause = nullptr;
    return param_file_remove_group(&cause, path, token) || token_group_failure(errors, cause, token, error);
}

gboolean token_group_tokens(const token_group_errors &errors, const char *path, std::vector<std::string> *tokens,
                            GError **error)
{
    g_autoptr(GError) cause = nullptr;
    g_auto(GStrv) names = param_file_get_group_names(&cause, path);
    // Cleared before the outcome is looked at, so a failed call leaves an empty list rather than
    // old tokens.
    tokens->clear();
    // For a listing, a missing file is success with no tokens, unlike in the translator, where it
    // means an unknown token.
    if (names == nullptr)
        return g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND) ||
               token_group_failure(errors, cause, nullptr, error);
    for (gchar **name = names; *name != nullptr; name++)
        tokens->emplace_back(*name);
    return TRUE;
}
