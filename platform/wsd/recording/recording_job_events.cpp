#include "recording_job_events.h"

#include <mutex>
#include <vector>

#include "device_events.h"
#include "event_topics.h"
#include "recording_job_answers.h"

namespace {

std::mutex publishing;

void publish(const recording_job &job, const recorder_view &recorder)
{
    device_events_property_set(topic_job_state, {{"RecordingJobToken", job.token}},
                               {{"State", recording_job_state_of(job, recorder).state}});
}

} // namespace

void recording_job_state_raise(const recording_job &job)
{
    std::lock_guard<std::mutex> guard(publishing);
    publish(job, *recorder_view_now());
}

void recording_job_state_forget(const std::string &token)
{
    std::lock_guard<std::mutex> guard(publishing);
    device_events_property_delete(topic_job_state, {{"RecordingJobToken", token}});
}

void recording_job_states_follow(void)
{
    std::lock_guard<std::mutex> guard(publishing);
    const std::shared_ptr<const recorder_view> recorder = recorder_view_now();
    std::vector<recording_job> jobs;
    g_autoptr(GError) error = nullptr;
    if (!recording_jobs_list(recording_jobs_default_config_path, &jobs, &error))
    {
        g_warning("The jobs' states are not followed now: %s", error->message);
        return;
    }
    for (const recording_job &job : jobs)
        publish(job, *recorder);
}
