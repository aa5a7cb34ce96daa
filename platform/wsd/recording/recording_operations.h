// The recording service's operations, each called once the requester's
// access has been granted. Each answers SOAP_OK with the response filled, or
// SOAP_FAULT with the fault recorded.
#pragma once

#include <glib.h>

#include "soapH.h"

// The capabilities as the element trc:Capabilities, in the form the host
// lists every service's capabilities in (a GLib string), NULL on failure.
gchar *recording_service_capabilities_serialize(void);

int recording_get_service_capabilities(struct soap *soap, _trc__GetServiceCapabilities *request,
                                       _trc__GetServiceCapabilitiesResponse *response);
int recording_get_recordings(struct soap *soap, _trc__GetRecordings *request, _trc__GetRecordingsResponse *response);
int recording_get_recording_configuration(struct soap *soap, _trc__GetRecordingConfiguration *request,
                                          _trc__GetRecordingConfigurationResponse *response);
int recording_get_track_configuration(struct soap *soap, _trc__GetTrackConfiguration *request,
                                      _trc__GetTrackConfigurationResponse *response);
int recording_create_recording(struct soap *soap, _trc__CreateRecording *request,
                               _trc__CreateRecordingResponse *response);
int recording_set_recording_configuration(struct soap *soap, _trc__SetRecordingConfiguration *request,
                                          _trc__SetRecordingConfigurationResponse *response);
int recording_delete_recording(struct soap *soap, _trc__DeleteRecording *request,
                               _trc__DeleteRecordingResponse *response);
