#include "recording_jobs.h"

// Set once, by whichever thread asks first: G_DEFINE_QUARK's unguarded
// static would be written by every thread that meets it unset at once.
GQuark recording_jobs_error_quark(void)
{
    static const GQuark quark = g_quark_from_static_string("recording-jobs-error-quark");
    return quark;
}
