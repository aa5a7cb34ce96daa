/*
 * Stores the jobs' state as a key file, one group per job, and reads it back. take_job adds one
 * entry for a group the parameter-file library hands it, and recorder_state_write builds the whole
 * file in memory before whole_key_file_write replaces the old one. Reading is lenient: a missing
 * text becomes empty, and a missing or malformed time becomes 0.
 */
#include "recorder_files.h"

#include "device_root.h"
#include <cerrno>

#include "param_file.h"
#include "recorder_time_text.h"
#include "whole_key_file_write.h"

namespace {

// The order fixes the indexes take_job uses, from State at 0 to Changed at 5.
const char *const state_keys[] = {"State", "Error", "Receiver", "ReceiverState", "Recording", "Changed", nullptr};

void take_job(const gchar *group, const gchar *const *values, gpointer data)
{
    recorder_job_state job;
    job.job = group;
    job.state = values[0] != nullptr ? values[0] : "";
    job.error = values[1] != nullptr ? values[1] : "";
    job.receiver = values[2] != nullptr ? values[2] : "";
    job.receiver_state = values[3] != nullptr ? values[3] : "";
    job.recording = values[4] != nullptr ? values[4] : "";
    job.changed_us = recorder_time_parse(values[5]).value_or(0);
    static_cast<std::vector<recorder_job_state> *>(data)->push_back(std::move(job));
}

} // namespace

gboolean recorder_state_read(std::vector<recorder_job_state> *jobs, GError **error)
{
    std::vector<recorder_job_state> read;
    g_autoptr(GError) failure = nullptr;
    if (!param_file_read_groups(&failure, recorder_state_path, state_keys, take_job, &read))
    {
        // A missing file is no failure: read stays empty and the call succeeds. Other failures
        // return before jobs is touched.
        if (!g_error_matches(failure, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND))
        {
            g_set_error(error, RECORDER_FILES_ERROR, RECORDER_FILES_ERROR_READ, "%s", failure->message);
            return FALSE;
        }
    }
    *jobs = std::move(read);
    return TRUE;
}

gboolean recorder_state_write(const std::vector<recorder_job_state> &jobs, GError **error)
{
    g_autoptr(GKeyFile) keys = g_key_file_new();
    for (const recorder_job_state &job : jobs)
    {
        const char *group = job.job.c_str();
        // The token becomes a group header on a line of its own, so brackets and line breaks,
        // which would break that line, are refused. This happens before anything is written, so
        // the old state file stays.
        if (job.job.empty() || job.job.find_first_of("[]\n") != std::string::npos)
        {
            g_set_error(error, RECORDER_FILES_ERROR, RECORDER_FILES_ERROR_INVALID, "no job can be called %s",
                        group);
            return FALSE;
        }
        g_key_file_set_string(keys, group, "State", job.state.c_str());
        // Left out when empty; take_job turns the missing key back into an empty text.
        if (!job.error.empty())
            g_key_file_set_string(keys, group, "Error", job.error.c_str());
        g_key_file_set_string(keys, group, "Receiver", job.receiver.c_str());
        g_key_file_set_string(keys, group, "ReceiverState", job.receiver_state.c_str());
        g_key_file_set_string(keys, group, "Recording", job.recording.c_str());
        g_key_file_set_string(keys, group, "Changed", recorder_time_text(job.changed_us).c_str());
    }
    g_autofree gchar *folder = device_root_resolve(recorder_state_folder);
    if (g_mkdir_with_parents(folder, 0755) != 0)
    {
        g_set_error(error, RECORDER_FILES_ERROR, RECORDER_FILES_ERROR_WRITE, "cannot make %s: %s",
                    recorder_state_folder, g_strerror(errno));
        return FALSE;
    }
    return whole_key_file_write(keys, recorder_state_path, error);
}
