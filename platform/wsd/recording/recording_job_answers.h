// Recording jobs as the recording service speaks of them: a configuration a
// client sends, taken into the jobs library's words; a stored job answered
// as its configuration and its state; the library's refusals as the faults
// the operations name; the JobState event of each job.
#pragma once

#include <glib.h>

#include "recording_jobs.h"
#include "soapH.h"

// A job as a client asks for it: settings.receiver empty when the source
// asks the device to make its receiver (AutoCreateReceiver).
struct recording_job_request
{
    recording_job settings;
    bool auto_create_receiver = false;
};

// request from configuration; FALSE with the fault recorded (ter:NoRecording
// for no RecordingToken, else ter:BadConfiguration) when a member the schema
// requires is missing or it asks what the device does not do: one source, a
// receiver's token or AutoCreateReceiver, at most one track into the
// recording's video track.
bool recording_job_request_from(struct soap *soap, const tt__RecordingJobConfiguration *configuration,
                                recording_job_request *request);

// The job's configuration as the device uses it: its receiver as the
// source's token, never AutoCreateReceiver.
tt__RecordingJobConfiguration *recording_job_configuration_new(struct soap *soap, const recording_job &job);

// The job's state: Idle while its mode is; an Active job is in Error, with
// its reason, since no recorder runs on the device.
const char *recording_job_state_of(const recording_job &job);
tt__RecordingJobStateInformation *recording_job_state_new(struct soap *soap, const recording_job &job);

// The fault for a jobs library error: NoRecordingJob, BadConfiguration,
// MaxRecordingJobs or a storage failure. Returns SOAP_FAULT.
int recording_job_fault(struct soap *soap, const GError *error);

// The JobState property of the job, raised when it changes; forgotten with
// the job.
void recording_job_state_raise(const recording_job &job);
void recording_job_state_forget(const std::string &token);
