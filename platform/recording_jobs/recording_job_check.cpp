// What a recording job may be, checked before it reaches the jobs file.
#include "recording_jobs.h"

namespace {

// Returns FALSE so that a broken rule can report and end the check in one statement.
gboolean refuse(GError **error, const char *reason)
{
    g_set_error_literal(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_INVALID, reason);
    return FALSE;
}

bool printable_within(const std::string &text, glong max)
{
    // Validation comes first because the later UTF-8 calls assume valid text; with an explicit
    // length it also refuses an embedded NUL, so the walk below sees the whole string. max counts
    // characters, not bytes: with max 2, "éé" passes at four bytes.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) ||
        g_utf8_strlen(text.c_str(), -1) > max)
        return false;
    for (const char *c = text.c_str(); *c != '\0'; c = g_utf8_next_char(c))
        if (g_unichar_iscntrl(g_utf8_get_char(c)))
            return false;
    return true;
}

} // namespace

gboolean recording_job_check(const recording_job &job, GError **error)
{
    if (job.mode != "Idle" && job.mode != "Active")
        return refuse(error, "Mode must be Idle or Active");
    if (job.priority < 0)
        return refuse(error, "Priority must not be negative");
    if (job.recording.empty())
        return refuse(error, "RecordingToken is missing");
    // An empty text passes printable_within, hence the separate test.
    if (job.source_tag.empty() || !printable_within(job.source_tag, recording_job_source_tag_max))
        return refuse(error, "SourceTag must be printable UTF-8 of 1 to 64 characters");
    return TRUE;
}
