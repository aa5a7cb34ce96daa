// Deleting recording jobs as ONVIF asks: with each job goes the receiver it
// made itself (AutoCreateReceiver), unless another job uses it too.
#pragma once

#include <glib.h>

#include "recording_jobs.h"

// Deletes job, then its own receiver when no job is left using it, and
// forgets its JobState. RECORDING_JOBS_ERROR_UNKNOWN when it has gone
// meanwhile.
gboolean recording_job_remove(const recording_job &job, GError **error);

// Every job that records into the recording token, as recording_job_remove.
gboolean recording_jobs_remove_of_recording(const char *recording_token, GError **error);
