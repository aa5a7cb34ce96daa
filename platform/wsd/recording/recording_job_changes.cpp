// CreateRecordingJob, SetRecordingJobConfiguration, SetRecordingJobMode and
// DeleteRecordingJob: each one group edit of the jobs file, decided under
// its writers' lock, with the receiver a job makes itself made or removed
// around it. What names a recording or a receiver is checked and written
// under the jobs' references lock.
#include "host_faults.h"
#include "receivers.h"
#include "recording_job_answers.h"
#include "recording_job_events.h"
#include "recording_job_removal.h"
#include "recording_jobs_lock.h"
#include "recording_operations.h"
#include "recordings.h"
#include "soap_faults.h"
#include "soap_new.h"
#include "storage_fault.h"
#include "wsd_host.h"

namespace {

int bad_configuration(struct soap *soap, const char *reason)
{
    return soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:BadConfiguration", reason);
}

// SOAP_OK when the recording exists, else ter:NoRecording (or ter:Action
// when the configuration cannot be read).
int recording_check(struct soap *soap, const std::string &token)
{
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *config_path = nullptr;
    recording found;
    if (!wsd_util_get_onvif_recordings_config_file_path(&config_path, &error))
        return storage_fault(soap, error);
    if (recordings_find(config_path, token.c_str(), &found, &error) ||
        g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_INVALID))
        return SOAP_OK;
    if (g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_UNKNOWN))
        return soap_fault_replay_service(soap, REPLAY_FAULT_NO_RECORDING, nullptr);
    return storage_fault(soap, error);
}

// The job's receiver: the one the request names, which must exist, or, for
// AutoCreateReceiver, reused (kept, when the job made it) or made now
// (*made set).
int receiver_settle(struct soap *soap, recording_job_request *request, const recording_job *kept, bool *made)
{
    *made = false;
    recording_job &settings = request->settings;
    g_autoptr(GError) error = nullptr;
    if (!request->auto_create_receiver)
    {
        receiver found;
        if (receivers_find(receivers_default_config_path, settings.receiver.c_str(), &found, &error))
        {
            settings.auto_created_receiver = kept != nullptr && kept->auto_created_receiver &&
                                             kept->receiver == settings.receiver;
            return SOAP_OK;
        }
        if (g_error_matches(error, RECEIVERS_ERROR, RECEIVERS_ERROR_UNKNOWN))
            return bad_configuration(soap, "Source: SourceToken names no receiver of the device");
        return storage_fault(soap, error);
    }
    if (kept != nullptr && kept->auto_created_receiver)
    {
        settings.receiver = kept->receiver;
        settings.auto_created_receiver = true;
        return SOAP_OK;
    }
    receiver created;
    if (!receivers_create_unconfigured(receivers_default_config_path, &created, &error))
    {
        if (g_error_matches(error, RECEIVERS_ERROR, RECEIVERS_ERROR_FULL))
            return soap_fault_coded(soap, false, "ter:Action", "ter:MaxReceivers",
                                    "The receiver service cannot create a new receiver.");
        return storage_fault(soap, error);
    }
    settings.receiver = created.token;
    settings.auto_created_receiver = true;
    *made = true;
    return SOAP_OK;
}

// Removes a receiver made for a job that was then not kept.
void receiver_undo(const recording_job &settings)
{
    g_autoptr(GError) error = nullptr;
    if (!receivers_delete(receivers_default_config_path, settings.receiver.c_str(), &error))
        g_warning("The receiver %s made for a recording job that was not kept stays: %s", settings.receiver.c_str(),
                  error->message);
}

} // namespace

int recording_create_recording_job(struct soap *soap, _trc__CreateRecordingJob *request,
                                   _trc__CreateRecordingJobResponse *response)
{
    recording_job_request asked;
    g_autoptr(GError) error = nullptr;
    recording_jobs_lock references;
    if (!recording_job_request_from(soap, request->JobConfiguration, &asked))
        return SOAP_FAULT;
    if (!references.take(recording_jobs_default_config_path, &error))
        return recording_job_fault(soap, error);
    if (recording_check(soap, asked.settings.recording) != SOAP_OK)
        return SOAP_FAULT;
    // Checked before a receiver may be made for it.
    if (!recording_job_check(asked.settings, &error))
        return recording_job_fault(soap, error);
    bool made = false;
    if (receiver_settle(soap, &asked, nullptr, &made) != SOAP_OK)
        return SOAP_FAULT;
    recording_job &job = asked.settings;
    if (!recording_jobs_create(recording_jobs_default_config_path, job, &job.token, &error))
    {
        if (made)
            receiver_undo(job);
        return recording_job_fault(soap, error);
    }
    recording_job_state_raise(job);
    response->JobToken = soap_copy_text(soap, job.token.c_str());
    response->JobConfiguration = recording_job_configuration_new(soap, job);
    return SOAP_OK;
}

int recording_set_recording_job_configuration(struct soap *soap, _trc__SetRecordingJobConfiguration *request,
                                              _trc__SetRecordingJobConfigurationResponse *response)
{
    recording_job kept;
    g_autoptr(GError) error = nullptr;
    recording_jobs_lock references;
    if (!references.take(recording_jobs_default_config_path, &error) ||
        !recording_jobs_find(recording_jobs_default_config_path, request->JobToken, &kept, &error))
        return recording_job_fault(soap, error);
    recording_job_request asked;
    if (!recording_job_request_from(soap, request->JobConfiguration, &asked))
        return SOAP_FAULT;
    if (asked.settings.recording != kept.recording)
        return bad_configuration(soap, "JobConfiguration: the RecordingToken of a job cannot change");
    if (!recording_job_check(asked.settings, &error))
        return recording_job_fault(soap, error);
    bool made = false;
    if (receiver_settle(soap, &asked, &kept, &made) != SOAP_OK)
        return SOAP_FAULT;
    recording_job &job = asked.settings;
    job.token = kept.token;
    if (!recording_jobs_configure(recording_jobs_default_config_path, kept.token.c_str(), job, &error))
    {
        if (made)
            receiver_undo(job);
        return recording_job_fault(soap, error);
    }
    // The receiver the job made for itself and no longer uses goes.
    if (kept.auto_created_receiver && kept.receiver != job.receiver)
    {
        bool used = false;
        if (recording_jobs_use_receiver(recording_jobs_default_config_path, kept.receiver.c_str(), &used, &error) &&
            !used)
            receiver_undo(kept);
        g_clear_error(&error);
    }
    if (job.mode != kept.mode)
        recording_job_state_raise(job);
    response->JobConfiguration = recording_job_configuration_new(soap, job);
    return SOAP_OK;
}

int recording_set_recording_job_mode(struct soap *soap, _trc__SetRecordingJobMode *request,
                                     _trc__SetRecordingJobModeResponse *)
{
    recording_job job;
    g_autoptr(GError) error = nullptr;
    if (!recording_jobs_find(recording_jobs_default_config_path, request->JobToken, &job, &error))
        return recording_job_fault(soap, error);
    const std::string mode = request->Mode != nullptr ? request->Mode : "";
    if (mode != "Idle" && mode != "Active")
        return soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:BadMode", "Mode must be Idle or Active");
    if (!recording_jobs_set_mode(recording_jobs_default_config_path, job.token.c_str(), mode, &error))
        return recording_job_fault(soap, error);
    if (mode != job.mode)
    {
        job.mode = mode;
        recording_job_state_raise(job);
    }
    return SOAP_OK;
}

int recording_delete_recording_job(struct soap *soap, _trc__DeleteRecordingJob *request,
                                   _trc__DeleteRecordingJobResponse *)
{
    recording_job job;
    g_autoptr(GError) error = nullptr;
    recording_jobs_lock references;
    if (!references.take(recording_jobs_default_config_path, &error) ||
        !recording_jobs_find(recording_jobs_default_config_path, request->JobToken, &job, &error) ||
        !recording_job_remove(job, &error))
        return recording_job_fault(soap, error);
    return SOAP_OK;
}
