// GetRecordingJobs, GetRecordingJobConfiguration, GetRecordingJobState and
// GetRecordingOptions: the jobs file as it is now, and the recorder's view
// of the jobs.
#include "recording_job_answers.h"
#include "recording_operations.h"
#include "recording_records.h"
#include "soap_new.h"

int recording_get_recording_jobs(struct soap *soap, _trc__GetRecordingJobs *, _trc__GetRecordingJobsResponse *response)
{
    std::vector<recording_job> jobs;
    g_autoptr(GError) error = nullptr;
    if (!recording_jobs_list(recording_jobs_default_config_path, &jobs, &error))
        return recording_job_fault(soap, error);
    auto *items = soap_new_zeroed<tt__GetRecordingJobsResponseItem>(soap, jobs.size());
    for (size_t i = 0; i < jobs.size(); i++)
    {
        items[i].JobToken = soap_copy_text(soap, jobs[i].token.c_str());
        items[i].JobConfiguration = recording_job_configuration_new(soap, jobs[i]);
    }
    response->__sizeJobItem = static_cast<int>(jobs.size());
    response->JobItem = items;
    return SOAP_OK;
}

int recording_get_recording_job_configuration(struct soap *soap, _trc__GetRecordingJobConfiguration *request,
                                              _trc__GetRecordingJobConfigurationResponse *response)
{
    recording_job job;
    g_autoptr(GError) error = nullptr;
    if (!recording_jobs_find(recording_jobs_default_config_path, request->JobToken, &job, &error))
        return recording_job_fault(soap, error);
    response->JobConfiguration = recording_job_configuration_new(soap, job);
    return SOAP_OK;
}

int recording_get_recording_job_state(struct soap *soap, _trc__GetRecordingJobState *request,
                                      _trc__GetRecordingJobStateResponse *response)
{
    recording_job job;
    g_autoptr(GError) error = nullptr;
    if (!recording_jobs_find(recording_jobs_default_config_path, request->JobToken, &job, &error))
        return recording_job_fault(soap, error);
    response->State = recording_job_state_new(soap, job, *recorder_view_now());
    return SOAP_OK;
}

// The jobs left to make, of the device's bound; tracks follow the media, so
// none can be added (no spare attribute).
int recording_get_recording_options(struct soap *soap, _trc__GetRecordingOptions *request,
                                    _trc__GetRecordingOptionsResponse *response)
{
    catalogued_recording recording;
    if (recording_get(soap, request->RecordingToken, &recording) != SOAP_OK)
        return SOAP_FAULT;
    std::vector<recording_job> jobs;
    g_autoptr(GError) error = nullptr;
    if (!recording_jobs_list(recording_jobs_default_config_path, &jobs, &error))
        return recording_job_fault(soap, error);
    auto *options = soap_new_zeroed<trc__RecordingOptions>(soap);
    options->Job = soap_new_zeroed<trc__JobOptions>(soap);
    options->Job->Spare = soap_new_zeroed<int>(soap);
    *options->Job->Spare = jobs.size() < recording_jobs_max ? static_cast<int>(recording_jobs_max - jobs.size()) : 0;
    options->Track = soap_new_zeroed<trc__TrackOptions>(soap);
    response->Options = options;
    return SOAP_OK;
}
