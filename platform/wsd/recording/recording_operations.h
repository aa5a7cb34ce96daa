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
int recording_create_recording_job(struct soap *soap, _trc__CreateRecordingJob *request, _trc__CreateRecordingJobResponse *response);
int recording_set_recording_job_configuration(struct soap *soap, _trc__SetRecordingJobConfiguration *request, _trc__SetRecordingJobConfigurationResponse *response);
int recording_set_recording_job_mode(struct soap *soap, _trc__SetRecordingJobMode *request, _trc__SetRecordingJobModeResponse *response);
int recording_delete_recording_job(struct soap *soap, _trc__DeleteRecordingJob *request, _trc__DeleteRecordingJobResponse *response);
int recording_get_recording_jobs(struct soap *soap, _trc__GetRecordingJobs *request, _trc__GetRecordingJobsResponse *response);
int recording_get_recording_job_configuration(struct soap *soap, _trc__GetRecordingJobConfiguration *request, _trc__GetRecordingJobConfigurationResponse *response);
int recording_get_recording_job_state(struct soap *soap, _trc__GetRecordingJobState *request, _trc__GetRecordingJobStateResponse *response);
int recording_get_recording_options(struct soap *soap, _trc__GetRecordingOptions *request, _trc__GetRecordingOptionsResponse *response);
