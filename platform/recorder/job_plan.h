// What the recorder does with one recording job, decided from the jobs,
// receivers and recordings files as they stand: leave it idle, refuse it
// with a reason its state shows, or record a camera into a recording.
#pragma once

#include <optional>
#include <string>

#include "job_pipeline.h"
#include "receivers.h"
#include "recording_jobs.h"

enum class plan_kind
{
    idle,
    refused,
    record,
};

// What the recorder knows of the recording a job names.
struct plan_recording
{
    bool exists = false;
    bool stored_file = false; // it names a File= of its own: no media of the device's
    bool taken = false;       // an Active job before this one in the file records into it
};

struct job_plan
{
    plan_kind kind = plan_kind::idle;
    std::string reason; // with refused
    pipeline_camera camera; // with record

    // A change of any of these ends the job's pipeline and starts it anew.
    bool operator==(const job_plan &other) const
    {
        return kind == other.kind && reason == other.reason && camera.uri == other.camera.uri &&
               camera.user == other.camera.user && camera.password == other.camera.password;
    }
    bool operator!=(const job_plan &other) const { return !(*this == other); }
};

// The plan of job, whose receiver is found (nullptr: none of its token).
job_plan job_plan_of(const recording_job &job, const receiver *found, const plan_recording &recording);
