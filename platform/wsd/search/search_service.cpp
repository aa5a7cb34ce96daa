/*
 * Connects the generated SOAP binding to the search operations and describes the service to the
 * host. The dispatcher is made from the search_service class, whose overrides hand the request,
 * its element name and the matching function to service_class_call. The registration separately
 * gives the host the namespace, path, version and capabilities.
 */
#include "search_service.h"

#include "device_service.h"
#include "search_operations.h"
#include "service_class.h"
// The generated class's default operations leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "soapSearchBindingService.h"
#pragma GCC diagnostic pop

// A const at namespace scope is normally private to its file; the extern declarations in
// search_service.h are what make these two visible to others.
const char search_service_namespace[] = "http://www.onvif.org/ver10/search/wsdl";
const char search_service_path[] = "onvif/search_service";

namespace {

// An operation not overridden here keeps the generated class's default. To add one, override it
// and pass its function from search_operations.h on in the same way.
class search_service : public SearchBindingService
{
  public:
    // version: the SOAP version of the request, as for the device service.
    search_service(struct soap *soap, short version) : SearchBindingService(soap), request_version(version)
    {
    }

    // Puts the shared setup, with the request's SOAP version, in place of the generated one. A
    // virtual call made during the base constructor would not arrive here, as request_version is
    // set only after that constructor has finished.
    void SearchBindingService_init(soap_mode imode, soap_mode omode) override
    {
        service_class_init(soap, imode, omode, request_version);
    }

    int GetServiceCapabilities(_tse__GetServiceCapabilities *request,
                               _tse__GetServiceCapabilitiesResponse *response) override
    {
        // The overrides make no access check themselves, while the functions in
        // search_operations.h expect access to be granted already. New operations should therefore
        // also go through service_class_call and not call their function directly.
        return service_class_call(soap, "tse:GetServiceCapabilities", search_get_service_capabilities, request,
                                  response);
    }

    int GetRecordingSummary(_tse__GetRecordingSummary *request, _tse__GetRecordingSummaryResponse *response) override
    {
        return service_class_call(soap, "tse:GetRecordingSummary", search_get_recording_summary, request, response);
    }

    int GetRecordingInformation(_tse__GetRecordingInformation *request,
                                _tse__GetRecordingInformationResponse *response) override
    {
        return service_class_call(soap, "tse:GetRecordingInformation", search_get_recording_information, request,
                                  response);
    }

    int GetMediaAttributes(_tse__GetMediaAttributes *request, _tse__GetMediaAttributesResponse *response) override
    {
        return service_class_call(soap, "tse:GetMediaAttributes", search_get_media_attributes, request, response);
    }

    int FindRecordings(_tse__FindRecordings *request, _tse__FindRecordingsResponse *response) override
    {
        return service_class_call(soap, "tse:FindRecordings", search_find_recordings, request, response);
    }

    int GetRecordingSearchResults(_tse__GetRecordingSearchResults *request,
                                  _tse__GetRecordingSearchResultsResponse *response) override
    {
        return service_class_call(soap, "tse:GetRecordingSearchResults", search_get_recording_search_results,
                                  request, response);
    }

    int FindEvents(_tse__FindEvents *request, _tse__FindEventsResponse *response) override
    {
        return service_class_call(soap, "tse:FindEvents", search_find_events, request, response);
    }

    int GetEventSearchResults(_tse__GetEventSearchResults *request,
                              _tse__GetEventSearchResultsResponse *response) override
    {
        return service_class_call(soap, "tse:GetEventSearchResults", search_get_event_search_results, request,
                                  response);
    }

    // Unlike the two result operations, this and EndSearch serve recording and event searches
    // alike, so a token of either kind may arrive.
    int GetSearchState(_tse__GetSearchState *request, _tse__GetSearchStateResponse *response) override
    {
        return service_class_call(soap, "tse:GetSearchState", search_get_search_state, request, response);
    }

    int EndSearch(_tse__EndSearch *request, _tse__EndSearchResponse *response) override
    {
        return service_class_call(soap, "tse:EndSearch", search_end_search, request, response);
    }

  private:
    const short request_version;
};

} // namespace

const service_registration &search_service_registration(void)
{
    // A static, so the returned reference stays valid for the life of the process. The values are
    // matched by position and must follow the field order of service_registration. The serializer
    // is passed as a function and is not called here, and the version numbers are the device
    // service's own.
    static const service_registration search = {search_service_namespace,
                                                {search_service_path, search_service_path},
                                                search_service_capabilities_serialize,
                                                device_service_version_major,
                                                device_service_version_minor,
                                                nullptr,
                                                nullptr};
    return search;
}

service_dispatcher search_service_dispatcher(void)
{
    // The class is local to this file, so this instantiation is how the host gets to it.
    return service_class_dispatcher<search_service>();
}
