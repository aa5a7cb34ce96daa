// The jobs file, each change one call of the parameter-file library.
#include <stdlib.h>
#include <string.h>

#include "param_file.h"
#include "recording_jobs.h"

namespace {

// Tokens are drawn at random, so that a token a client still holds for a
// deleted job does not come to name a new one.
constexpr int token_attempts = 16;

gboolean unknown(GError **error, const char *token)
{
    g_set_error(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_UNKNOWN, "No recording job '%s'",
                token != nullptr ? token : "");
    return FALSE;
}

// A parameter-file failure in the jobs' words. A token that no key-file
// group can be named is no job's.
gboolean translated(GError *cause, const char *token, GError **error)
{
    if (g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_NOT_FOUND) ||
        g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND) ||
        g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_INVALID))
        return unknown(error, token);
    if (g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_TOO_MANY_GROUPS))
    {
        g_set_error(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_FULL,
                    "The device holds %u recording jobs already", recording_jobs_max);
        return FALSE;
    }
    g_set_error_literal(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_STORAGE, cause->message);
    return FALSE;
}

// What a client gives, and the receiver the device settled.
gboolean storable(const recording_job &settings, GError **error)
{
    if (!recording_job_check(settings, error))
        return FALSE;
    if (settings.receiver.empty())
    {
        g_set_error_literal(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_INVALID, "The job names no receiver");
        return FALSE;
    }
    return TRUE;
}

const char *flag(bool value)
{
    return value ? "true" : "false";
}

// A stored priority: a decimal the check once took; anything else reads as 0.
int priority_of(const char *text)
{
    char *end = nullptr;
    const long value = strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 0 && value <= G_MAXINT ? static_cast<int>(value) : 0;
}

} // namespace

gboolean recording_jobs_find(const char *config_path, const char *token, recording_job *found, GError **error)
{
    if (token == nullptr)
        return unknown(error, token);
    g_autofree gchar *recording = nullptr;
    g_autofree gchar *mode = nullptr;
    g_autofree gchar *priority = nullptr;
    g_autofree gchar *receiver = nullptr;
    g_autofree gchar *auto_created = nullptr;
    g_autofree gchar *source_tag = nullptr;
    g_autoptr(GError) read_error = nullptr;
    if (!param_file_get_key_value_pairs_from_group(
            &read_error, config_path, token, "Recording", G_TYPE_STRING, &recording, "Mode", G_TYPE_STRING, &mode,
            "Priority", G_TYPE_STRING, &priority, "Receiver", G_TYPE_STRING, &receiver, "AutoCreatedReceiver",
            G_TYPE_STRING, &auto_created, "SourceTag", G_TYPE_STRING, &source_tag, nullptr))
        return translated(read_error, token, error);
    *found = {token, recording, mode, priority_of(priority), receiver, strcmp(auto_created, "true") == 0, source_tag};
    return TRUE;
}

gboolean recording_jobs_list(const char *config_path, std::vector<recording_job> *found, GError **error)
{
    g_autoptr(GError) read_error = nullptr;
    g_auto(GStrv) tokens = param_file_get_group_names(&read_error, config_path);
    if (tokens == nullptr)
    {
        if (g_error_matches(read_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND))
        {
            found->clear();
            return TRUE;
        }
        return translated(read_error, nullptr, error);
    }
    std::vector<recording_job> jobs;
    for (gchar **token = tokens; *token != nullptr; token++)
    {
        recording_job one;
        g_autoptr(GError) find_error = nullptr;
        if (recording_jobs_find(config_path, *token, &one, &find_error))
            jobs.push_back(one);
        // Deleted since the names were read: no longer listed.
        else if (!g_error_matches(find_error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_UNKNOWN))
        {
            g_propagate_error(error, static_cast<GError *>(g_steal_pointer(&find_error)));
            return FALSE;
        }
    }
    *found = std::move(jobs);
    return TRUE;
}

gboolean recording_jobs_create(const char *config_path, const recording_job &settings, std::string *token,
                               GError **error)
{
    if (!storable(settings, error))
        return FALSE;
    g_autofree gchar *priority = g_strdup_printf("%d", settings.priority);
    for (int attempt = 0; attempt < token_attempts; attempt++)
    {
        g_autofree gchar *candidate = g_strdup_printf("RecordingJob_%08x", g_random_int());
        g_autoptr(GError) write_error = nullptr;
        if (param_file_create_group(&write_error, config_path, candidate, recording_jobs_max, "Recording",
                                    G_TYPE_STRING, settings.recording.c_str(), "Mode", G_TYPE_STRING,
                                    settings.mode.c_str(), "Priority", G_TYPE_STRING, priority, "Receiver",
                                    G_TYPE_STRING, settings.receiver.c_str(), "AutoCreatedReceiver", G_TYPE_STRING,
                                    flag(settings.auto_created_receiver), "SourceTag", G_TYPE_STRING,
                                    settings.source_tag.c_str(), nullptr))
        {
            *token = candidate;
            return TRUE;
        }
        if (!g_error_matches(write_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_EXISTS))
            return translated(write_error, candidate, error);
    }
    g_set_error_literal(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_STORAGE,
                        "No free recording job token was found");
    return FALSE;
}

gboolean recording_jobs_configure(const char *config_path, const char *token, const recording_job &settings,
                                  GError **error)
{
    if (token == nullptr)
        return unknown(error, token);
    if (!storable(settings, error))
        return FALSE;
    g_autofree gchar *priority = g_strdup_printf("%d", settings.priority);
    g_autoptr(GError) write_error = nullptr;
    if (!param_file_update_group(&write_error, config_path, token, "Recording", G_TYPE_STRING,
                                 settings.recording.c_str(), "Mode", G_TYPE_STRING, settings.mode.c_str(),
                                 "Priority", G_TYPE_STRING, priority, "Receiver", G_TYPE_STRING,
                                 settings.receiver.c_str(), "AutoCreatedReceiver", G_TYPE_STRING,
                                 flag(settings.auto_created_receiver), "SourceTag", G_TYPE_STRING,
                                 settings.source_tag.c_str(), nullptr))
        return translated(write_error, token, error);
    return TRUE;
}

gboolean recording_jobs_set_mode(const char *config_path, const char *token, const std::string &mode,
                                 GError **error)
{
    if (token == nullptr)
        return unknown(error, token);
    if (mode != "Idle" && mode != "Active")
    {
        g_set_error_literal(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_INVALID, "Mode must be Idle or Active");
        return FALSE;
    }
    g_autoptr(GError) write_error = nullptr;
    if (!param_file_update_group(&write_error, config_path, token, "Mode", G_TYPE_STRING, mode.c_str(), nullptr))
        return translated(write_error, token, error);
    return TRUE;
}

gboolean recording_jobs_delete(const char *config_path, const char *token, GError **error)
{
    if (token == nullptr)
        return unknown(error, token);
    g_autoptr(GError) write_error = nullptr;
    if (!param_file_remove_group(&write_error, config_path, token))
        return translated(write_error, token, error);
    return TRUE;
}

gboolean recording_jobs_use_receiver(const char *config_path, const char *receiver_token, bool *used,
                                     GError **error)
{
    std::vector<recording_job> jobs;
    if (!recording_jobs_list(config_path, &jobs, error))
        return FALSE;
    *used = false;
    for (const recording_job &job : jobs)
        if (receiver_token != nullptr && job.receiver == receiver_token)
            *used = true;
    return TRUE;
}
