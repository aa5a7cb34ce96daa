// GetRecordings, GetRecordingConfiguration, GetTrackConfiguration: each
// recording with its source and its one video track, when its media has one.
#include <string.h>

#include "host_faults.h"
#include "recording_operations.h"
#include "recording_records.h"
#include "soap_new.h"

namespace {

// gSOAP writes the response after the operation has returned, when the recording may be gone:
// recording_get_recording_configuration passes a local variable. That is why the texts go through
// soap_copy_text and no c_str() pointer is stored in the response.
tt__RecordingConfiguration *configuration_new(struct soap *soap, const catalogued_recording &recording)
{
    auto *configuration = soap_new_zeroed<tt__RecordingConfiguration>(soap);
    configuration->Source = recording_source_new(soap, recording);
    configuration->Content = soap_copy_text(soap, recording.description.c_str());
    // Without one, a recording is kept until it is removed from the device.
    configuration->MaximumRetentionTime =
        soap_copy_text(soap, recording.retention.empty() ? "PT0S" : recording.retention.c_str());
    return configuration;
}

tt__TrackConfiguration *track_configuration_new(struct soap *soap, const media_track &track)
{
    auto *configuration = soap_new_zeroed<tt__TrackConfiguration>(soap);
    configuration->TrackType = tt__TrackType__Video;
    configuration->Description = track_description_new(soap, track);
    return configuration;
}

// A recording without video still gets a list, with its count left at zero and no track. The token
// is the same constant for each recording's video, so a track is identified by recording token and
// track token together.
tt__GetTracksResponseList *tracks_new(struct soap *soap, const catalogued_recording &recording)
{
    auto *tracks = soap_new_zeroed<tt__GetTracksResponseList>(soap);
    if (const media_track *video = recording.video_track())
    {
        tracks->__sizeTrack = 1;
        tracks->Track = soap_new_zeroed<tt__GetTracksResponseItem>(soap);
        tracks->Track->TrackToken = soap_copy_text(soap, video_track_token);
        tracks->Track->Configuration = track_configuration_new(soap, *video);
    }
    return tracks;
}

} // namespace

int recording_get_recordings(struct soap *soap, _trc__GetRecordings *, _trc__GetRecordingsResponse *response)
{
    // Holds the catalog for the whole function: the recordings reference below points into it and
    // would dangle if this pointer were released earlier.
    std::shared_ptr<const recording_catalog> catalog;
    if (recordings_get(soap, &catalog) != SOAP_OK)
        return SOAP_FAULT;
    const std::vector<catalogued_recording> &recordings = catalog->recordings;
    // One zeroed item per recording, in catalog order. gSOAP describes such an array by a pointer
    // and a separate count, so the size set after the loop must match this allocation; an empty
    // catalog gives a count of zero and a normal answer.
    auto *items = soap_new_zeroed<tt__GetRecordingsResponseItem>(soap, recordings.size());
    for (size_t i = 0; i < recordings.size(); i++)
    {
        items[i].RecordingToken = soap_copy_text(soap, recordings[i].token.c_str());
        items[i].Configuration = configuration_new(soap, recordings[i]);
        items[i].Tracks = tracks_new(soap, recordings[i]);
    }
    response->__sizeRecordingItem = static_cast<int>(recordings.size());
    response->RecordingItem = items;
    return SOAP_OK;
}

int recording_get_recording_configuration(struct soap *soap, _trc__GetRecordingConfiguration *request,
                                          _trc__GetRecordingConfigurationResponse *response)
{
    catalogued_recording recording;
    if (recording_get(soap, request->RecordingToken, &recording) != SOAP_OK)
        return SOAP_FAULT;
    response->RecordingConfiguration = configuration_new(soap, recording);
    return SOAP_OK;
}

int recording_get_track_configuration(struct soap *soap, _trc__GetTrackConfiguration *request,
                                      _trc__GetTrackConfigurationResponse *response)
{
    catalogued_recording recording;
    if (recording_get(soap, request->RecordingToken, &recording) != SOAP_OK)
        return SOAP_FAULT;
    const media_track *video = recording.video_track();
    // The order of the tests matters: strcmp must not see a null token, and *video is read below.
    // A recording without video, a missing token and a token other than the constant get the same
    // fault, while an unknown recording has already been answered above.
    if (!video || !request->TrackToken || strcmp(request->TrackToken, video_track_token) != 0)
        return soap_fault_no_track(soap);
    response->TrackConfiguration = track_configuration_new(soap, *video);
    return SOAP_OK;
}
