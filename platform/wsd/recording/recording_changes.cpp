// CreateRecording, SetRecordingConfiguration and DeleteRecording: each one
// group edit of the recordings configuration, decided under its writers'
// lock (a deletion then removes the recording's jobs, under the jobs'
// references lock, so that no job is made for it meanwhile). The watch of
// that file raises the events of each change.
#include "host_faults.h"
#include "recording_job_answers.h"
#include "recording_job_removal.h"
#include "recording_jobs_lock.h"
#include "recording_media_folder.h"
#include "recording_operations.h"
#include "recording_store.h"
#include "recordings.h"
#include "retention_time.h"
#include "soap_faults.h"
#include "soap_new.h"
#include "storage_fault.h"
#include "wsd_host.h"

namespace {

int bad_configuration(struct soap *soap, const char *reason)
{
    return soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:BadConfiguration", reason);
}

// settings from configuration; FALSE with the BadConfiguration fault
// recorded when it lacks a member or asks what the device does not do.
bool settings_from(struct soap *soap, const tt__RecordingConfiguration *configuration, recording_settings *settings)
{
    const char *refusal = nullptr;
    if (configuration == nullptr)
        refusal = "RecordingConfiguration is missing";
    else if (configuration->Source == nullptr || configuration->Source->SourceId == nullptr)
        refusal = "RecordingConfiguration: Source with its SourceId is missing";
    else if (configuration->Content == nullptr)
        refusal = "RecordingConfiguration: Content is missing";
    else if (configuration->MaximumRetentionTime == nullptr)
        refusal = "RecordingConfiguration: MaximumRetentionTime is missing";
    else
        refusal = retention_time_canonical(configuration->MaximumRetentionTime, &settings->retention);
    if (refusal != nullptr)
    {
        bad_configuration(soap, refusal);
        return false;
    }
    settings->source = configuration->Source->SourceId;
    settings->content = configuration->Content;
    return true;
}

int recordings_fault(struct soap *soap, const GError *error)
{
    if (g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_UNKNOWN))
        return soap_fault_replay_service(soap, REPLAY_FAULT_NO_RECORDING, nullptr);
    if (g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_INVALID))
        return bad_configuration(soap, error->message);
    if (g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_FULL))
        return soap_fault_coded(soap, false, "ter:Action", "ter:MaxRecordings",
                                "The device holds the maximum number of recordings it supports.");
    return storage_fault(soap, error);
}

// The recordings configuration's device path; FALSE with ter:Action
// recorded when it is not known.
bool config_path_get(struct soap *soap, gchar **path)
{
    g_autoptr(GError) error = nullptr;
    if (wsd_util_get_onvif_recordings_config_file_path(path, &error))
        return true;
    storage_fault(soap, error);
    return false;
}

} // namespace

int recording_create_recording(struct soap *soap, _trc__CreateRecording *request,
                               _trc__CreateRecordingResponse *response)
{
    recording_settings settings;
    g_autofree gchar *config_path = nullptr;
    if (!settings_from(soap, request->RecordingConfiguration, &settings) || !config_path_get(soap, &config_path))
        return SOAP_FAULT;
    std::string token;
    g_autoptr(GError) error = nullptr;
    if (!recording_store_create(config_path, settings, &token, &error))
        return recordings_fault(soap, error);
    response->RecordingToken = soap_copy_text(soap, token.c_str());
    return SOAP_OK;
}

int recording_set_recording_configuration(struct soap *soap, _trc__SetRecordingConfiguration *request,
                                          _trc__SetRecordingConfigurationResponse *)
{
    recording_settings settings;
    g_autofree gchar *config_path = nullptr;
    if (!config_path_get(soap, &config_path))
        return SOAP_FAULT;
    // An unknown recording is told before what is wrong with the request.
    g_autoptr(GError) error = nullptr;
    recording existing;
    if (!recordings_find(config_path, request->RecordingToken, &existing, &error) &&
        g_error_matches(error, RECORDINGS_ERROR, RECORDINGS_ERROR_UNKNOWN))
        return recordings_fault(soap, error);
    g_clear_error(&error);
    if (!settings_from(soap, request->RecordingConfiguration, &settings))
        return SOAP_FAULT;
    if (!recording_store_configure(config_path, request->RecordingToken, settings, &error))
        return recordings_fault(soap, error);
    return SOAP_OK;
}

int recording_delete_recording(struct soap *soap, _trc__DeleteRecording *request, _trc__DeleteRecordingResponse *)
{
    g_autofree gchar *config_path = nullptr;
    if (!config_path_get(soap, &config_path))
        return SOAP_FAULT;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GError) jobs_error = nullptr;
    bool jobs_removed = false;
    {
        recording_jobs_lock references;
        if (!references.take(recording_jobs_default_config_path, &error))
            return recording_job_fault(soap, error);
        if (!recording_store_delete(config_path, request->RecordingToken, &error))
            return recordings_fault(soap, error);
        // The recording is gone: the jobs that record into it go, and then
        // its media, whichever of them fails.
        jobs_removed = recording_jobs_remove_of_recording(request->RecordingToken, &jobs_error);
    }
    if (!recording_media_folder_remove(request->RecordingToken, &error))
        return recordings_fault(soap, error);
    return jobs_removed ? SOAP_OK : recording_job_fault(soap, jobs_error);
}
