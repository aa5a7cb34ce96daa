/*
 * Turns each SOAP operation it overrides into a call of one plain function, and offers the service
 * to the host as a registration record and a dispatcher. A request reaches the class below through
 * service_class_dispatcher; the override for its operation then hands the soap context, an action
 * name, the function and the generated request and response to service_class_call, whose result it
 * returns. The class's own state is the SOAP version given at construction, passed on when the
 * context is initialised. No override touches a recording or a job itself: that work lies in the
 * functions passed on.
 */
#include "recording_service.h"

#include "device_service.h"
#include "recording_operations.h"
#include "service_class.h"
// The generated class's default operations leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "soapRecordingBindingService.h"
#pragma GCC diagnostic pop

// XML namespaces are compared as exact strings, so a change of a single character, even a trailing
// slash, would name another service. The registration below carries this same constant.
const char recording_service_namespace[] = "http://www.onvif.org/ver10/recording/wsdl";
const char recording_service_path[] = "onvif/recording_service";

namespace {

// An operation without an override here keeps the default that gSOAP generated for it. The
// override keyword matters when the bindings are generated anew: a changed signature then fails to
// compile, where otherwise the method would quietly stop being called.
class recording_service : public RecordingBindingService
{
  public:
    // version: the SOAP version of the request, as for the device service.
    recording_service(struct soap *soap, short version) : RecordingBindingService(soap), request_version(version)
    {
    }

    // While the base constructor runs, virtual calls stay in the base class, so this version
    // answers calls made once the object is complete. By then request_version is set and can be
    // read.
    void RecordingBindingService_init(soap_mode imode, soap_mode omode) override
    {
        service_class_init(soap, imode, omode, request_version);
    }

    // The pattern of the overrides that follow. The compiler can check that function, request and
    // response belong together, but not that the quoted action names the same operation: when an
    // operation is added or copied, the text has to be kept in step by hand.
    int GetServiceCapabilities(_trc__GetServiceCapabilities *request,
                               _trc__GetServiceCapabilitiesResponse *response) override
    {
        return service_class_call(soap, "trc:GetServiceCapabilities", recording_get_service_capabilities, request,
                                  response);
    }

    int GetRecordings(_trc__GetRecordings *request, _trc__GetRecordingsResponse *response) override
    {
        return service_class_call(soap, "trc:GetRecordings", recording_get_recordings, request, response);
    }

    int GetRecordingConfiguration(_trc__GetRecordingConfiguration *request,
                                  _trc__GetRecordingConfigurationResponse *response) override
    {
        return service_class_call(soap, "trc:GetRecordingConfiguration", recording_get_recording_configuration,
                                  request, response);
    }

    // Takes two tokens: the function first looks up the recording, then compares the track token
    // with the one fixed token that a video track has in the listing.
    int GetTrackConfiguration(_trc__GetTrackConfiguration *request,
                              _trc__GetTrackConfigurationResponse *response) override
    {
        return service_class_call(soap, "trc:GetTrackConfiguration", recording_get_track_configuration, request,
                                  response);
    }

    int CreateRecording(_trc__CreateRecording *request, _trc__CreateRecordingResponse *response) override
    {
        return service_class_call(soap, "trc:CreateRecording", recording_create_recording, request, response);
    }

    int SetRecordingConfiguration(_trc__SetRecordingConfiguration *request,
                                  _trc__SetRecordingConfigurationResponse *response) override
    {
        return service_class_call(soap, "trc:SetRecordingConfiguration", recording_set_recording_configuration,
                                  request, response);
    }

    int DeleteRecording(_trc__DeleteRecording *request, _trc__DeleteRecordingResponse *response) override
    {
        return service_class_call(soap, "trc:DeleteRecording", recording_delete_recording, request, response);
    }

    int CreateRecordingJob(_trc__CreateRecordingJob *request, _trc__CreateRecordingJobResponse *response) override
    {
        return service_class_call(soap, "trc:CreateRecordingJob", recording_create_recording_job, request, response);
    }

    int SetRecordingJobConfiguration(_trc__SetRecordingJobConfiguration *request, _trc__SetRecordingJobConfigurationResponse *response) override
    {
        return service_class_call(soap, "trc:SetRecordingJobConfiguration", recording_set_recording_job_configuration, request, response);
    }

    int SetRecordingJobMode(_trc__SetRecordingJobMode *request, _trc__SetRecordingJobModeResponse *response) override
    {
        return service_class_call(soap, "trc:SetRecordingJobMode", recording_set_recording_job_mode, request, response);
    }

    int DeleteRecordingJob(_trc__DeleteRecordingJob *request, _trc__DeleteRecordingJobResponse *response) override
    {
        return service_class_call(soap, "trc:DeleteRecordingJob", recording_delete_recording_job, request, response);
    }

    int GetRecordingJobs(_trc__GetRecordingJobs *request, _trc__GetRecordingJobsResponse *response) override
    {
        return service_class_call(soap, "trc:GetRecordingJobs", recording_get_recording_jobs, request, response);
    }

    int GetRecordingJobConfiguration(_trc__GetRecordingJobConfiguration *request, _trc__GetRecordingJobConfigurationResponse *response) override
    {
        return service_class_call(soap, "trc:GetRecordingJobConfiguration", recording_get_recording_job_configuration, request, response);
    }

    int GetRecordingJobState(_trc__GetRecordingJobState *request, _trc__GetRecordingJobStateResponse *response) override
    {
        return service_class_call(soap, "trc:GetRecordingJobState", recording_get_recording_job_state, request, response);
    }

    int GetRecordingOptions(_trc__GetRecordingOptions *request, _trc__GetRecordingOptionsResponse *response) override
    {
        return service_class_call(soap, "trc:GetRecordingOptions", recording_get_recording_options, request, response);
    }

  private:
    // Const, so each initialisation during the object's life gets the version of the request it
    // was made for.
    const short request_version;
};

} // namespace

const service_registration &recording_service_registration(void)
{
    // Built on the first call, once even when several threads arrive together, and kept until the
    // process ends, so the returned reference stays valid. The values are matched by position and
    // must follow the member order of service_registration. The one path fills both entries of the
    // pair, and the version numbers are the device service's own: changing them there changes this
    // record too.
    static const service_registration recording = {recording_service_namespace,
                                                   {recording_service_path, recording_service_path},
                                                   recording_service_capabilities_serialize,
                                                   device_service_version_major,
                                                   device_service_version_minor,
                                                   nullptr,
                                                   nullptr};
    return recording;
}

// Needs no plug-in handle, unlike the replay service's dispatcher: the functions behind the
// operations are named in the class and bound when the host is linked.
service_dispatcher recording_service_dispatcher(void)
{
    return service_class_dispatcher<recording_service>();
}
