// The recording service's capabilities: recordings clients make and delete
// and the jobs that record into them, up to the bounds their stores hold;
// tracks that follow a recording's media; no bound of rates: the recorder
// keeps what each camera sends, as it sends it, and holds none to a rate.
#include "recording_operations.h"
#include "recording_service.h"
#include "recording_jobs.h"
#include "recording_store.h"
#include "soap_context_ptr.h"
#include "soap_new.h"
#include "wsd_host.h"

namespace {

trc__Capabilities *recording_capabilities_new(struct soap *soap)
{
    auto *capabilities = soap_new_zeroed<trc__Capabilities>(soap);
    capabilities->DynamicRecordings = true;
    capabilities->DynamicTracks = false;
    capabilities->Encoding = soap_copy_text(soap, "H264");
    capabilities->MaxRecordings = soap_new_zeroed<float>(soap);
    *capabilities->MaxRecordings = static_cast<float>(recordings_max);
    capabilities->MaxRecordingJobs = soap_new_zeroed<int>(soap);
    *capabilities->MaxRecordingJobs = static_cast<int>(recording_jobs_max);
    capabilities->Options = soap_new_bool(soap, true);
    capabilities->MetadataRecording = soap_new_bool(soap, false);
    return capabilities;
}

} // namespace

gchar *recording_service_capabilities_serialize(void)
{
    // No request is at hand here, so a context is made just for this call.
    soap_context_ptr soap(soap_new());
    if (!soap)
        return nullptr;
    return wsd_serialize_capabilities("trc", recording_service_namespace, recording_capabilities_new(soap.get()),
                                      "trc:Capabilities",
                                      reinterpret_cast<wsd_soap_serialize_function>(soap_serialize_trc__Capabilities),
                                      reinterpret_cast<wsd_soap_put_function>(soap_put_trc__Capabilities));
}

int recording_get_service_capabilities(struct soap *soap, _trc__GetServiceCapabilities *,
                                       _trc__GetServiceCapabilitiesResponse *response)
{
    // Built on the request's context, so it lasts until the response is sent.
    response->Capabilities = recording_capabilities_new(soap);
    return SOAP_OK;
}
