// GetMediaAttributes: of the recordings asked for (all when none is named),
// those whose data covers the time, each with its video track's attributes.
// A named recording that does not exist is ter:NoRecording.
#include "host_faults.h"
#include "recording_information.h"
#include "recording_records.h"
#include "search_operations.h"
#include "soap_new.h"

namespace {

// The comparison is exact and case-sensitive, so "h264" or an empty codec gives nullopt. The
// caller then leaves VideoAttributes null but still reports the track itself.
std::optional<tt__VideoEncoding> encoding_of(const std::string &codec)
{
    if (codec == "H264")
        return tt__VideoEncoding__H264;
    if (codec == "MPEG4")
        return tt__VideoEncoding__MPEG4;
    if (codec == "JPEG")
        return tt__VideoEncoding__JPEG;
    return std::nullopt;
}

// No attributes for a codec the schema has no name for.
tt__VideoAttributes *video_attributes_new(struct soap *soap, const media_track &track)
{
    const std::optional<tt__VideoEncoding> encoding = encoding_of(track.codec);
    if (!encoding)
        return nullptr;
    auto *attributes = soap_new_zeroed<tt__VideoAttributes>(soap);
    // onvif.xsd counts VideoAttributes' Bitrate in kbit/s.
    if (track.bitrate > 0)
    {
        // Bitrate is optional, so it stays null when the rate is zero or negative. Adding 500
        // before the division rounds to the nearest kbit/s: 1499600 becomes 1500100 / 1000 = 1500,
        // and 400 becomes 900 / 1000 = 0.
        attributes->Bitrate = soap_new_zeroed<int>(soap);
        *attributes->Bitrate = (track.bitrate + 500) / 1000;
    }
    attributes->Width = track.width;
    attributes->Height = track.height;
    attributes->Encoding = *encoding;
    attributes->Framerate = static_cast<float>(track.frame_rate);
    return attributes;
}

// The recording must have a known span, because start_us is dereferenced here without a check; the
// has_span() test in search_get_media_attributes sees to that. A recording without a video track
// keeps its token and times and has no track entry.
void media_attributes_fill(struct soap *soap, const catalogued_recording &recording, tt__MediaAttributes *attributes)
{
    attributes->RecordingToken = soap_copy_text(soap, recording.token.c_str());
    if (const media_track *video = recording.video_track())
    {
        attributes->__sizeTrackAttributes = 1;
        attributes->TrackAttributes = soap_new_zeroed<tt__TrackAttributes>(soap);
        attributes->TrackAttributes->TrackInformation = track_information_new(soap, recording);
        attributes->TrackAttributes->VideoAttributes = video_attributes_new(soap, *video);
    }
    attributes->From = date_time_of_us(*recording.start_us);
    attributes->Until = date_time_of_us(recording.end_us());
}

} // namespace

int search_get_media_attributes(struct soap *soap, _tse__GetMediaAttributes *request,
                                _tse__GetMediaAttributesResponse *response)
{
    if (!request->Time)
        return soap_fault_invalid_argument(soap, "The Time is missing.");
    const gint64 at = us_of_date_time(*request->Time);
    // Declared at function level because covering holds pointers into the catalog's recordings,
    // which have to outlive the branch that fetched them. It stays null when tokens were named,
    // and the loop below uses that to choose its source.
    std::shared_ptr<const recording_catalog> catalog;
    std::vector<catalogued_recording> recordings;
    if (request->__sizeRecordingTokens <= 0)
    {
        if (recordings_get(soap, &catalog) != SOAP_OK)
            return SOAP_FAULT;
    }
    else
    {
        for (int i = 0; i < request->__sizeRecordingTokens; i++)
        {
            catalogued_recording recording;
            // The first token that cannot be read fails the whole request, even if earlier ones
            // were found. A token named twice is stored twice and so answered twice.
            if (recording_get(soap, request->RecordingTokens[i], &recording) != SOAP_OK)
                return SOAP_FAULT;
            recordings.push_back(std::move(recording));
        }
    }
    // Pointers are taken only once recordings is complete, since a later push_back could
    // reallocate the vector and leave them dangling.
    std::vector<const catalogued_recording *> covering;
    for (const catalogued_recording &recording : catalog ? catalog->recordings : recordings)
        if (recording.has_span() && *recording.start_us <= at && at <= recording.end_us())
            covering.push_back(&recording);
    auto *attributes = soap_new_zeroed<tt__MediaAttributes>(soap, covering.size());
    for (size_t i = 0; i < covering.size(); i++)
        media_attributes_fill(soap, *covering[i], &attributes[i]);
    response->__sizeMediaAttributes = static_cast<int>(covering.size());
    response->MediaAttributes = attributes;
    return SOAP_OK;
}
