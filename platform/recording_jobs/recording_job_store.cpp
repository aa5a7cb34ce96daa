// The jobs file, each change one call of the parameter-file library.
#include <stdlib.h>
#include <string.h>

#include "param_file.h"
#include "recording_jobs.h"
#include "token_groups.h"

namespace {

// Handed to the token_group calls below, so that the shared code reports with this library's error
// domain, codes and wording. The entries are positional.
const token_group_errors job_errors = {RECORDING_JOBS_ERROR,       RECORDING_JOBS_ERROR_UNKNOWN,
                                       RECORDING_JOBS_ERROR_FULL,  RECORDING_JOBS_ERROR_STORAGE,
                                       "recording job",            "recording jobs",
                                       recording_jobs_max};

gboolean unknown(GError **error, const char *token)
{
    return token_group_unknown(job_errors, token, error);
}

// Restates a parameter-file error as one about the job called token. cause stays owned by the
// caller's g_autoptr.
gboolean translated(GError *cause, const char *token, GError **error)
{
    return token_group_failure(job_errors, cause, token, error);
}

// What a client gives, and the receiver the device settled.
gboolean storable(const recording_job &settings, GError **error)
{
    // recording_job_check does not look at the receiver, so a job can pass it before one is
    // settled; storing requires both.
    if (!recording_job_check(settings, error))
        return FALSE;
    if (settings.receiver.empty())
    {
        g_set_error_literal(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_INVALID, "The job names no receiver");
        return FALSE;
    }
    return TRUE;
}

// Pairs with the comparison in recording_jobs_find, where only "true" counts as true.
const char *flag(bool value)
{
    return value ? "true" : "false";
}

// A stored priority: a decimal the check once took; anything else reads as 0.
int priority_of(const char *text)
{
    // end must have moved and reached the terminator: "7" gives 7, while "7x" stops at the x and
    // "x7" never starts, so both give 0.
    char *end = nullptr;
    const long value = strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 0 && value <= G_MAXINT ? static_cast<int>(value) : 0;
}

} // namespace

// Reads the six values as text and fills found only when the read succeeds, so a failure leaves it
// as it was. Priority goes through priority_of, which makes a malformed number 0 instead of
// failing the lookup.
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
    // The code after this call uses all six strings as non-null, so it depends on success meaning
    // that each was set.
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
    // recording_jobs_find is passed as the reader of one job, so listed jobs and single lookups
    // are built by the same code.
    return token_group_list(job_errors, config_path, recording_jobs_find, found, error);
}

gboolean recording_jobs_create(const char *config_path, const recording_job &settings, std::string *token,
                               GError **error)
{
    if (!storable(settings, error))
        return FALSE;
    g_autofree gchar *priority = g_strdup_printf("%d", settings.priority);
    // Tries one candidate name, with the limit on jobs given in the same call. It captures by
    // reference, so settings and priority must live until token_group_create returns, as they do
    // here.
    const auto create = [&](const char *candidate, GError **cause) {
        return param_file_create_group(cause, config_path, candidate, recording_jobs_max, "Recording", G_TYPE_STRING,
                                       settings.recording.c_str(), "Mode", G_TYPE_STRING, settings.mode.c_str(),
                                       "Priority", G_TYPE_STRING, priority, "Receiver", G_TYPE_STRING,
                                       settings.receiver.c_str(), "AutoCreatedReceiver", G_TYPE_STRING,
                                       flag(settings.auto_created_receiver), "SourceTag", G_TYPE_STRING,
                                       settings.source_tag.c_str(), nullptr);
    };
    return token_group_create(job_errors, "RecordingJob", create, token, error);
}

// Writes all six values of the job that token names, so settings must be complete: a value the
// caller means to keep has to be in it too.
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

// Passes only Mode to the library, so the caller needs no other value of the job. storable is not
// run on this path, which is why the mode is tested here against the same two words.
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
    return token_group_delete(job_errors, config_path, token, error);
}

// Looks through the whole list, so a list that cannot be read is an error, and used is then left
// alone. A null receiver_token matches no job and gives false.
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
