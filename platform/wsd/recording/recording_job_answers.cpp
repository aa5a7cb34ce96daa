/*
 * Carries recording jobs across the SOAP interface: a client's configuration into a job request, a
 * stored job back into a configuration, and a job together with the recorder's view into the state
 * that clients are told. Both answers have the same fixed shape of one source with one track,
 * which is also the most that a request may ask for. What a request gets wrong is recorded as a
 * fault at once, while errors of the jobs library pass through recording_job_fault.
 */
#include "recording_job_answers.h"

#include <string.h>

#include "host_faults.h"
#include "recording_records.h"
#include "soap_new.h"
#include "storage_fault.h"

namespace {

// Compared with the type a client sends and written into both answers, so that a source read from
// the device is accepted when sent back.
constexpr const char receiver_source_type[] = "http://www.onvif.org/ver10/schema/Receiver";
constexpr const char default_source_tag[] = "video";
constexpr const char no_recorder[] = "No recorder runs on this device";

// Records the fault and gives false in one step, so that each check can end its function with a
// single return.
bool refused(struct soap *soap, const char *reason)
{
    soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:BadConfiguration", reason);
    return false;
}

} // namespace

// Works from the top down and stops at the first refusal. The request is filled along the way and
// may be half written when false is returned, so it is to be used only after true. Whether the
// recording or receiver exists is not looked up here.
bool recording_job_request_from(struct soap *soap, const tt__RecordingJobConfiguration *configuration,
                                recording_job_request *request)
{
    if (configuration == nullptr)
        return refused(soap, "JobConfiguration is missing");
    // A missing token gets the fault for a recording that does not exist, unlike the other missing
    // members, which are a bad configuration.
    if (configuration->RecordingToken == nullptr)
    {
        soap_fault_replay_service(soap, REPLAY_FAULT_NO_RECORDING, nullptr);
        return false;
    }
    // Both are pointers followed below. Only their presence is checked here; their values are
    // passed on as sent.
    if (configuration->Mode == nullptr || configuration->Priority == nullptr)
        return refused(soap, "JobConfiguration: Mode and Priority are required");
    // Also what makes Source[0] valid: 0 sources are refused just as 2 are.
    if (configuration->__sizeSource != 1)
        return refused(soap, "JobConfiguration: the device records exactly one source per job");
    const tt__RecordingJobSource &source = configuration->Source[0];
    recording_job &settings = request->settings;
    settings.recording = configuration->RecordingToken;
    settings.mode = configuration->Mode;
    settings.priority = *configuration->Priority;
    // Cleared together with the flag below, so that a request used before carries no old choice.
    // Afterwards exactly one of the two is set: a receiver's token or the wish for a new receiver.
    settings.receiver.clear();
    request->auto_create_receiver = false;
    // A SourceToken wins: when one is sent, AutoCreateReceiver is not looked at.
    if (source.SourceToken != nullptr)
    {
        // The type may be left out, in which case the token is taken as a receiver's.
        if (source.SourceToken->Type != nullptr && strcmp(source.SourceToken->Type, receiver_source_type) != 0)
            return refused(soap, "Source: the device records from receivers only");
        if (source.SourceToken->Token == nullptr || *source.SourceToken->Token == '\0')
            return refused(soap, "Source: SourceToken names no receiver");
        settings.receiver = source.SourceToken->Token;
    }
    else if (source.AutoCreateReceiver != nullptr && *source.AutoCreateReceiver)
        request->auto_create_receiver = true;
    else
        return refused(soap, "Source: neither a SourceToken nor AutoCreateReceiver");
    if (source.__sizeTracks > 1)
        return refused(soap, "Source: the device records one track per source, into the video track");
    // Stands when the client lists no tracks. With one track its own tag replaces it: a tag of
    // "audio1" is stored as that, while an empty list gives "video".
    settings.source_tag = default_source_tag;
    if (source.__sizeTracks == 1)
    {
        const tt__RecordingJobTrack &track = source.Tracks[0];
        if (track.SourceTag == nullptr || track.Destination == nullptr)
            return refused(soap, "Tracks: SourceTag and Destination are required");
        // The destination is checked but not stored, since it can have one value only; the answers
        // write that same constant.
        if (strcmp(track.Destination, video_track_token) != 0)
            return refused(soap, "Tracks: Destination must be the recording's track VideoTrack");
        settings.source_tag = track.SourceTag;
    }
    return true;
}

// The reverse of recording_job_request_from. The receiver is always told as a SourceToken, even
// for a job first asked for with AutoCreateReceiver, which is left out.
tt__RecordingJobConfiguration *recording_job_configuration_new(struct soap *soap, const recording_job &job)
{
    auto *configuration = soap_new_zeroed<tt__RecordingJobConfiguration>(soap);
    configuration->RecordingToken = soap_copy_text(soap, job.recording.c_str());
    configuration->Mode = soap_copy_text(soap, job.mode.c_str());
    configuration->Priority = soap_new_zeroed<int>(soap);
    *configuration->Priority = job.priority;
    configuration->__sizeSource = 1;
    configuration->Source = soap_new_zeroed<tt__RecordingJobSource>(soap);
    configuration->Source->SourceToken = soap_new_zeroed<tt__SourceReference>(soap);
    configuration->Source->SourceToken->Token = soap_copy_text(soap, job.receiver.c_str());
    configuration->Source->SourceToken->Type = soap_copy_text(soap, receiver_source_type);
    configuration->Source->__sizeTracks = 1;
    configuration->Source->Tracks = soap_new_zeroed<tt__RecordingJobTrack>(soap);
    configuration->Source->Tracks->SourceTag = soap_copy_text(soap, job.source_tag.c_str());
    configuration->Source->Tracks->Destination = soap_copy_text(soap, video_track_token);
    return configuration;
}

// Decides what a job is told to be doing, from its configured mode and the recorder's view.
// Without usable news from the recorder the mode decides: a job meant to be Active is in Error,
// with the reason, and any other is Idle. Otherwise the recorder's word counts, so a job of mode
// Active can be told as Idle.
recording_job_state recording_job_state_of(const recording_job &job, const recorder_view &recorder)
{
    // Has to come before the lookup of the job: the view of a stopped recorder holds no jobs, so
    // an Active job would otherwise pass for one not yet taken up and be told as Idle.
    if (!recorder.running)
        return job.mode == "Active" ? recording_job_state{"Error", no_recorder} : recording_job_state{"Idle", ""};
    if (!recorder.unreadable.empty())
        return job.mode == "Active" ? recording_job_state{"Error", recorder.unreadable}
                                    : recording_job_state{"Idle", ""};
    const recorder_job_state *published = recorder.job(job.token);
    // Not taken up yet: nothing records.
    if (published == nullptr)
        return {"Idle", ""};
    // An error text published beside one of these states is dropped.
    if (published->state == "Idle" || published->state == "Active")
        return {published->state, ""};
    // The fallback text makes sure that an Error never goes out without a reason, as an empty one
    // would be left out of the answer.
    if (published->state == "Error")
        return {"Error", published->error.empty() ? "The recorder gives no reason" : published->error};
    return {"Error", "The recorder tells a state of no meaning"};
}

tt__RecordingJobStateInformation *recording_job_state_new(struct soap *soap, const recording_job &job,
                                                          const recorder_view &recorder)
{
    const recording_job_state told = recording_job_state_of(job, recorder);
    // One text shared by the track, the source and the job as a whole, which with a single track
    // cannot differ. The context owns it; changing it through one of them would change all three.
    char *state = soap_copy_text(soap, told.state.c_str());
    auto *track = soap_new_zeroed<tt__RecordingJobStateTrack>(soap);
    track->SourceTag = soap_copy_text(soap, job.source_tag.c_str());
    track->Destination = soap_copy_text(soap, video_track_token);
    track->State = state;
    // Left null when there is no error, so that the element is absent rather than empty.
    if (!told.error.empty())
        track->Error = soap_copy_text(soap, told.error.c_str());
    auto *source = soap_new_zeroed<tt__RecordingJobStateSource>(soap);
    source->SourceToken = soap_new_zeroed<tt__SourceReference>(soap);
    source->SourceToken->Token = soap_copy_text(soap, job.receiver.c_str());
    source->SourceToken->Type = soap_copy_text(soap, receiver_source_type);
    source->State = state;
    source->Tracks = soap_new_zeroed<tt__RecordingJobStateTracks>(soap);
    source->Tracks->__sizeTrack = 1;
    source->Tracks->Track = track;
    auto *information = soap_new_zeroed<tt__RecordingJobStateInformation>(soap);
    information->RecordingToken = soap_copy_text(soap, job.recording.c_str());
    information->State = state;
    information->__sizeSources = 1;
    information->Sources = source;
    return information;
}

// Also used for errors met while taking the jobs' lock. Those that are not the library's own three
// cases are told as storage faults, and only the INVALID case passes on the library's own text.
int recording_job_fault(struct soap *soap, const GError *error)
{
    if (g_error_matches(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_UNKNOWN))
        return soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:NoRecordingJob",
                                "The JobToken does not reference an existing job.");
    if (g_error_matches(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_INVALID))
        return soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:BadConfiguration", error->message);
    if (g_error_matches(error, RECORDING_JOBS_ERROR, RECORDING_JOBS_ERROR_FULL))
        return soap_fault_coded(soap, false, "ter:Action", "ter:MaxRecordingJobs",
                                "The maximum number of recording jobs that the device can handle has been reached.");
    return storage_fault(soap, error);
}

