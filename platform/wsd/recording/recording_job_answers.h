// Recording jobs as the recording service speaks of them: a configuration a
// client sends, taken into the jobs library's words; a stored job answered
// as its configuration and its state; the library's refusals as the faults
// the operations name.
#pragma once

#include <glib.h>

#include "recorder_view.h"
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

struct recording_job_state
{
    std::string state; // Idle, Active or Error
    std::string error; // why, with Error
};

// The job's state, one for the job, its source and its track alike: while
// a recorder runs, the state it publishes (Idle while it has not taken the
// job up); while none runs, Idle for an Idle job and Error for an Active
// one, which no recorder records.
recording_job_state recording_job_state_of(const recording_job &job, const recorder_view &recorder);
tt__RecordingJobStateInformation *recording_job_state_new(struct soap *soap, const recording_job &job,
                                                          const recorder_view &recorder);

// The fault for a jobs library error: NoRecordingJob, BadConfiguration,
// MaxRecordingJobs or a storage failure. Returns SOAP_FAULT.
int recording_job_fault(struct soap *soap, const GError *error);
