#include "recording_records.h"

#include <glib.h>

#include "soap_faults.h"
#include "soap_new.h"
#include "storage_fault.h"
#include "wsd_host.h"

tt__RecordingSourceInformation *recording_source_new(struct soap *soap, const catalogued_recording &recording)
{
    const std::string &source = recording.source.empty() ? recording.token : recording.source;
    auto *information = soap_new_zeroed<tt__RecordingSourceInformation>(soap);
    information->SourceId = soap_copy_text(soap, source.c_str());
    information->Name = soap_copy_text(soap, source.c_str());
    information->Location = soap_copy_text(soap, "");
    information->Description = soap_copy_text(soap, recording.description.c_str());
    information->Address = soap_copy_text(soap, "");
    return information;
}

char *track_description_new(struct soap *soap, const media_track &track)
{
    // Three significant digits are kept: 12.5 stays 12.5 and 29.97 becomes 30. A rate of 0 drops
    // the fps part, giving "JPEG 640x480".
    g_autofree gchar *text = track.frame_rate > 0
                                 ? g_strdup_printf("%s %dx%d, %.3g fps", track.codec.c_str(), track.width,
                                                   track.height, track.frame_rate)
                                 : g_strdup_printf("%s %dx%d", track.codec.c_str(), track.width, track.height);
    // text is freed on return, so the caller must get soap's copy.
    return soap_copy_text(soap, text);
}

int recordings_get(struct soap *soap, std::shared_ptr<const recording_catalog> *catalog)
{
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *config_path = nullptr;
    if (!wsd_util_get_onvif_recordings_config_file_path(&config_path, &error) ||
        !recording_catalog_get(config_path, true, catalog, &error))
        return storage_fault(soap, error);
    return SOAP_OK;
}

int recording_find(struct soap *soap, const char *token, std::optional<catalogued_recording> *found)
{
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *config_path = nullptr;
    if (!wsd_util_get_onvif_recordings_config_file_path(&config_path, &error) ||
        !recording_catalog_find(config_path, token, found, &error))
        return storage_fault(soap, error);
    return SOAP_OK;
}

int recording_get(struct soap *soap, const char *token, catalogued_recording *recording)
{
    if (!token || !*token)
        return soap_fault_replay_service(soap, REPLAY_FAULT_NO_RECORDING, nullptr);
    std::optional<catalogued_recording> found;
    if (recording_find(soap, token, &found) != SOAP_OK)
        return SOAP_FAULT;
    if (!found)
        return soap_fault_replay_service(soap, REPLAY_FAULT_NO_RECORDING, nullptr);
    *recording = std::move(*found);
    return SOAP_OK;
}

struct timeval date_time_of_us(gint64 us)
{
    struct timeval time = {};
    time.tv_sec = static_cast<time_t>(us / G_USEC_PER_SEC);
    time.tv_usec = static_cast<suseconds_t>(us % G_USEC_PER_SEC);
    // Division truncates toward zero, so a time before the epoch can leave a negative remainder,
    // which a normalised timeval must not hold. For us = -1 the split is 0 s and -1 us, turned
    // into -1 s and 999999 us; us_of_date_time then gives -1 back.
    if (time.tv_usec < 0)
    {
        time.tv_sec -= 1;
        time.tv_usec += G_USEC_PER_SEC;
    }
    return time;
}

gint64 us_of_date_time(const struct timeval &time)
{
    return static_cast<gint64>(time.tv_sec) * G_USEC_PER_SEC + time.tv_usec;
}
