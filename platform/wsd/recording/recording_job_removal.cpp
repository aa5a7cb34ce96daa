#include "recording_job_removal.h"

#include "receivers.h"
#include "recording_job_answers.h"
#include "recording_job_events.h"

gboolean recording_job_remove(const recording_job &job, GError **error)
{
    if (!recording_jobs_delete(recording_jobs_default_config_path, job.token.c_str(), error))
        return FALSE;
    recording_job_state_forget(job.token);
    if (!job.auto_created_receiver)
        return TRUE;
    bool used = false;
    if (!recording_jobs_use_receiver(recording_jobs_default_config_path, job.receiver.c_str(), &used, error))
        return FALSE;
    g_autoptr(GError) receiver_error = nullptr;
    // A receiver a client deleted already is no failure of the job's removal.
    if (!used && !receivers_delete(receivers_default_config_path, job.receiver.c_str(), &receiver_error) &&
        !g_error_matches(receiver_error, RECEIVERS_ERROR, RECEIVERS_ERROR_UNKNOWN))
    {
        g_set_error_literal(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_STORAGE, receiver_error->message);
        return FALSE;
    }
    return TRUE;
}

gboolean recording_jobs_remove_of_recording(const char *recording_token, GError **error)
{
    std::vector<recording_job> jobs;
    if (!recording_jobs_list(recording_jobs_default_config_path, &jobs, error))
        return FALSE;
    for (const recording_job &job : jobs)
    {
        if (job.recording != recording_token)
            continue;
        g_autoptr(GError) remove_error = nullptr;
        if (!recording_job_remove(job, &remove_error) &&
            !g_error_matches(remove_error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_UNKNOWN))
        {
            g_propagate_error(error, static_cast<GError *>(g_steal_pointer(&remove_error)));
            return FALSE;
        }
    }
    return TRUE;
}
