/*
 * Binds the Receiver service's SOAP operations to the functions that carry them out, and offers
 * the service to the host. The host gets two things: a registration with the namespace, paths,
 * version and capabilities, and a dispatcher made from the service class. The class does no work
 * of its own: each operation passes its qualified name and its function to service_class_call. Its
 * only state is the request's SOAP version, used when the context is set up.
 */
#include "receiver_service.h"

#include "device_service.h"
#include "receiver_operations.h"
#include "service_class.h"
// The generated class's default operations leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "soapReceiverBindingService.h"
#pragma GCC diagnostic pop

// A const at namespace scope is private to its file in C++ unless declared extern before; the
// declarations in the included header are what make these two visible to others.
const char receiver_service_namespace[] = "http://www.onvif.org/ver10/receiver/wsdl";
const char receiver_service_path[] = "onvif/receiver_service";

namespace {

// Derives from the class gSOAP generates, whose virtual operations it overrides. The override
// keyword guards the signatures: if the generated code changes one, the build fails instead of the
// default operation answering quietly.
class receiver_service : public ReceiverBindingService
{
  public:
    // version: the SOAP version of the request, as for the device service.
    receiver_service(struct soap *soap, short version) : ReceiverBindingService(soap), request_version(version) {}

    // Replaces the generated setup so that the context is prepared for the version this request
    // uses. A call made from the base's constructor does not reach this override, and
    // request_version is not set at that time either; only calls on the finished object come here.
    void ReceiverBindingService_init(soap_mode imode, soap_mode omode) override
    {
        service_class_init(soap, imode, omode, request_version);
    }

    // The pattern for the operations below: the name, the function and the two message types must
    // belong together. The types are held together by the signatures, but the name is plain text
    // that the compiler cannot check, so take care when copying one of these.
    int GetServiceCapabilities(_trv__GetServiceCapabilities *request,
                               _trv__GetServiceCapabilitiesResponse *response) override
    {
        return service_class_call(soap, "trv:GetServiceCapabilities", receiver_get_service_capabilities, request,
                                  response);
    }

    int GetReceivers(_trv__GetReceivers *request, _trv__GetReceiversResponse *response) override
    {
        return service_class_call(soap, "trv:GetReceivers", receiver_get_receivers, request, response);
    }

    int GetReceiver(_trv__GetReceiver *request, _trv__GetReceiverResponse *response) override
    {
        return service_class_call(soap, "trv:GetReceiver", receiver_get_receiver, request, response);
    }

    int CreateReceiver(_trv__CreateReceiver *request, _trv__CreateReceiverResponse *response) override
    {
        return service_class_call(soap, "trv:CreateReceiver", receiver_create_receiver, request, response);
    }

    int DeleteReceiver(_trv__DeleteReceiver *request, _trv__DeleteReceiverResponse *response) override
    {
        return service_class_call(soap, "trv:DeleteReceiver", receiver_delete_receiver, request, response);
    }

    int ConfigureReceiver(_trv__ConfigureReceiver *request, _trv__ConfigureReceiverResponse *response) override
    {
        return service_class_call(soap, "trv:ConfigureReceiver", receiver_configure_receiver, request, response);
    }

    int SetReceiverMode(_trv__SetReceiverMode *request, _trv__SetReceiverModeResponse *response) override
    {
        return service_class_call(soap, "trv:SetReceiverMode", receiver_set_receiver_mode, request, response);
    }

    int GetReceiverState(_trv__GetReceiverState *request, _trv__GetReceiverStateResponse *response) override
    {
        return service_class_call(soap, "trv:GetReceiverState", receiver_get_receiver_state, request, response);
    }

  private:
    // Fixed at construction, so an object serves requests of one SOAP version only.
    const short request_version;
};

} // namespace

// The registration is built on the first call, which C++ makes thread-safe for a local static, and
// lives until the program ends, so the reference may be kept. The same path fills both places of
// the pair.
const service_registration &receiver_service_registration(void)
{
    static const service_registration receiver = {receiver_service_namespace,
                                                  {receiver_service_path, receiver_service_path},
                                                  receiver_service_capabilities_serialize,
                                                  device_service_version_major,
                                                  device_service_version_minor,
                                                  nullptr,
                                                  nullptr};
    return receiver;
}

// The class is hidden in the unnamed namespace, so this function is how the rest of the program
// gets to it.
service_dispatcher receiver_service_dispatcher(void)
{
    return service_class_dispatcher<receiver_service>();
}
