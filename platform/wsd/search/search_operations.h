// The search service's operations, each called once the requester's access
// has been granted. Each answers SOAP_OK with the response filled, or
// SOAP_FAULT with the fault recorded.
#pragma once

#include <glib.h>

#include "soapH.h"

// The capabilities as the element tse:Capabilities, in the form the host
// lists every service's capabilities in (a GLib string), NULL on failure.
gchar *search_service_capabilities_serialize(void);

int search_get_service_capabilities(struct soap *soap, _tse__GetServiceCapabilities *request,
                                    _tse__GetServiceCapabilitiesResponse *response);
int search_get_recording_summary(struct soap *soap, _tse__GetRecordingSummary *request,
                                 _tse__GetRecordingSummaryResponse *response);
int search_get_recording_information(struct soap *soap, _tse__GetRecordingInformation *request,
                                     _tse__GetRecordingInformationResponse *response);
int search_get_media_attributes(struct soap *soap, _tse__GetMediaAttributes *request,
                                _tse__GetMediaAttributesResponse *response);
int search_find_recordings(struct soap *soap, _tse__FindRecordings *request, _tse__FindRecordingsResponse *response);
int search_get_recording_search_results(struct soap *soap, _tse__GetRecordingSearchResults *request,
                                        _tse__GetRecordingSearchResultsResponse *response);
int search_get_search_state(struct soap *soap, _tse__GetSearchState *request,
                            _tse__GetSearchStateResponse *response);
int search_find_events(struct soap *soap, _tse__FindEvents *request, _tse__FindEventsResponse *response);
int search_get_event_search_results(struct soap *soap, _tse__GetEventSearchResults *request,
                                    _tse__GetEventSearchResultsResponse *response);
int search_end_search(struct soap *soap, _tse__EndSearch *request, _tse__EndSearchResponse *response);
