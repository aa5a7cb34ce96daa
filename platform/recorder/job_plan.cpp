/*
 * Tests a job against its recording and then its receiver; the first test that fails decides the
 * plan, so a refused job gives one reason even when several apply.
 */
#include "job_plan.h"

namespace {

job_plan refused(std::string reason)
{
    job_plan plan;
    plan.kind = plan_kind::refused;
    plan.reason = std::move(reason);
    return plan;
}

} // namespace

job_plan job_plan_of(const recording_job &job, const receiver *found, const plan_recording &recording)
{
    // Such a job is idle rather than refused, so a missing recording or receiver puts no error in
    // its state.
    if (job.mode != "Active")
        return job_plan{};
    if (!recording.exists)
        return refused("recording " + job.recording + " does not exist");
    if (recording.stored_file)
        return refused("recording " + job.recording + " holds a stored file");
    if (recording.taken)
        return refused("another job records into recording " + job.recording);
    if (found == nullptr)
        return refused("receiver " + job.receiver + " does not exist");
    const receiver_configuration &configuration = found->configuration;
    if (configuration.mode == "NeverConnect")
        return refused("receiver " + found->token + " never connects");
    if (configuration.media_uri.empty())
        return refused("receiver " + found->token + " has no media URI");
    job_plan plan;
    plan.kind = plan_kind::record;
    plan.camera.uri = configuration.media_uri;
    // Without credentials both stay nullopt. The plan's == compares them, so a changed password
    // alone restarts the pipeline.
    if (found->credentials)
    {
        plan.camera.user = found->credentials->user;
        plan.camera.password = found->credentials->password;
    }
    return plan;
}
