// The JobState property of each job: the state recording_job_state_of gives
// it, published when a service changed the job and whenever the recorder's
// view changed. Reading the view (and the jobs) and publishing happen under
// one lock, so that whoever publishes last read the freshest view, and no
// job deleted meanwhile is published again.
#pragma once

#include <string>

#include "recording_jobs.h"

// The job, as just kept in the jobs file.
void recording_job_state_raise(const recording_job &job);

// The job has gone from the jobs file.
void recording_job_state_forget(const std::string &token);

// Every job of the jobs file; only those whose state differs from what is
// held raise an event.
void recording_job_states_follow(void);
