#include "recording_jobs.h"

G_DEFINE_QUARK(recording-jobs-error-quark, recording_jobs_error)
