// What the recorder does with a job, from the files as they stand.
#include <gtest/gtest.h>

#include "job_plan.h"

namespace {

recording_job job_of(const char *mode)
{
    recording_job job;
    job.token = "RecordingJob_1";
    job.recording = "Recording_1";
    job.mode = mode;
    job.receiver = "Receiver_1";
    return job;
}

receiver receiver_of(const char *mode, const char *uri, bool login)
{
    receiver made;
    made.token = "Receiver_1";
    made.configuration.mode = mode;
    made.configuration.media_uri = uri;
    if (login)
        made.credentials = receiver_credentials{"viewer", "secret"};
    return made;
}

TEST(JobPlan, EachJobIsIdleRefusedWithAReasonOrRecorded)
{
    const receiver camera = receiver_of("AlwaysConnect", "rtsp://camera/stream", true);
    const receiver automatic = receiver_of("AutoConnect", "rtsp://camera/stream", false);
    const receiver never = receiver_of("NeverConnect", "rtsp://camera/stream", false);
    const receiver unconfigured = receiver_of("AutoConnect", "", false);
    const plan_recording present{true, false, false};
    struct plan_case
    {
        const char *what;
        const char *mode;
        const receiver *found;
        plan_recording recording;
        plan_kind kind;
        const char *reason;
    };
    const plan_case cases[] = {
        {"idle", "Idle", &camera, present, plan_kind::idle, ""},
        {"idle, whatever else is wrong", "Idle", nullptr, {}, plan_kind::idle, ""},
        {"records", "Active", &camera, present, plan_kind::record, ""},
        {"records with AutoConnect", "Active", &automatic, present, plan_kind::record, ""},
        {"no recording", "Active", &camera, {}, plan_kind::refused, "recording Recording_1 does not exist"},
        {"a stored file", "Active", &camera, {true, true, false}, plan_kind::refused,
         "recording Recording_1 holds a stored file"},
        {"taken by an earlier job", "Active", &camera, {true, false, true}, plan_kind::refused,
         "another job records into recording Recording_1"},
        {"no receiver", "Active", nullptr, present, plan_kind::refused, "receiver Receiver_1 does not exist"},
        {"never connects", "Active", &never, present, plan_kind::refused, "receiver Receiver_1 never connects"},
        {"no URI", "Active", &unconfigured, present, plan_kind::refused, "receiver Receiver_1 has no media URI"},
    };
    for (const plan_case &c : cases)
    {
        const job_plan plan = job_plan_of(job_of(c.mode), c.found, c.recording);
        EXPECT_EQ(plan.kind, c.kind) << c.what;
        EXPECT_EQ(plan.reason, c.reason) << c.what;
    }
}

TEST(JobPlan, TheCamerasCredentialsGoToThePipelineAndAnyChangeIsANewPlan)
{
    const plan_recording present{true, false, false};
    const receiver camera = receiver_of("AlwaysConnect", "rtsp://camera/stream", true);
    const job_plan plan = job_plan_of(job_of("Active"), &camera, present);
    EXPECT_EQ(plan.camera.uri, "rtsp://camera/stream");
    EXPECT_EQ(plan.camera.user, std::optional<std::string>("viewer"));
    EXPECT_EQ(plan.camera.password, std::optional<std::string>("secret"));

    receiver changed = camera;
    changed.credentials->password = "another";
    EXPECT_NE(job_plan_of(job_of("Active"), &changed, present), plan);
    changed = camera;
    changed.configuration.media_uri = "rtsp://camera/other";
    EXPECT_NE(job_plan_of(job_of("Active"), &changed, present), plan);
    changed = camera;
    changed.credentials.reset();
    EXPECT_NE(job_plan_of(job_of("Active"), &changed, present), plan);
    EXPECT_EQ(job_plan_of(job_of("Active"), &camera, present), plan);
}

} // namespace
