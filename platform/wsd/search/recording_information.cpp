/*
 * Builds the description of one recording from its catalog entry and the recorder's current state.
 * recording_information_fill does the work for a single request and for each recording a search
 * filter examines, and adds the track only where both a span and a video track exist. The track
 * part is also used on its own for media attributes.
 */
#include "recording_information.h"

#include "recording_records.h"
#include "search_operations.h"
#include "soap_new.h"

namespace {

struct timeval *date_time_new(struct soap *soap, gint64 us)
{
    auto *time = soap_new_zeroed<struct timeval>(soap);
    *time = date_time_of_us(us);
    return time;
}

} // namespace

// The caller must have checked both has_span() and video_track(); neither is tested here, and both
// results are dereferenced.
tt__TrackInformation *track_information_new(struct soap *soap, const catalogued_recording &recording)
{
    const media_track *video = recording.video_track();
    auto *track = soap_new_zeroed<tt__TrackInformation>(soap);
    track->TrackToken = soap_copy_text(soap, video_track_token);
    track->TrackType = tt__TrackType__Video;
    track->Description = track_description_new(soap, *video);
    track->DataFrom = date_time_of_us(*recording.start_us);
    track->DataTo = date_time_of_us(recording.end_us());
    return track;
}

// Expects information to be zeroed: without a span or a video track the matching fields are not
// written, and whatever was there would be sent.
void recording_information_fill(struct soap *soap, const catalogued_recording &recording,
                                const recorder_view &recorder, tt__RecordingInformation *information)
{
    information->RecordingToken = soap_copy_text(soap, recording.token.c_str());
    information->Source = recording_source_new(soap, recording);
    information->Content = soap_copy_text(soap, recording.description.c_str());
    if (recording.has_span())
    {
        information->EarliestRecording = date_time_new(soap, *recording.start_us);
        information->LatestRecording = date_time_new(soap, recording.end_us());
        if (recording.video_track())
        {
            information->__sizeTrack = 1;
            information->Track = track_information_new(soap, recording);
        }
    }
    // The recorder is asked first, so a recording being written to counts as Recording even before
    // it shows any track. Only otherwise does an empty track list decide between Unknown and
    // Stopped.
    if (recorder.records_into(recording.token))
        information->RecordingStatus = tt__RecordingStatus__Recording;
    else
        information->RecordingStatus =
            recording.media->tracks.empty() ? tt__RecordingStatus__Unknown : tt__RecordingStatus__Stopped;
}

int search_get_recording_information(struct soap *soap, _tse__GetRecordingInformation *request,
                                     _tse__GetRecordingInformationResponse *response)
{
    catalogued_recording recording;
    if (recording_get(soap, request->RecordingToken, &recording) != SOAP_OK)
        return SOAP_FAULT;
    response->RecordingInformation = soap_new_zeroed<tt__RecordingInformation>(soap);
    // The temporary view returned by recorder_view_now() lives until the end of this statement,
    // which is long enough for the reference passed into the call.
    recording_information_fill(soap, recording, *recorder_view_now(), response->RecordingInformation);
    return SOAP_OK;
}
