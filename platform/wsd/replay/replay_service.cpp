/*
 * Serves the replay operations with functions looked up by name in a loaded plug-in. The four
 * names are resolved once, when the dispatcher is made; the closure it returns keeps the table and
 * builds a short-lived service object for each request, whose generated dispatch picks the
 * operation. The operations share one helper that calls the handler or answers with a fault. The
 * table holds raw addresses, so the plug-in must stay loaded for as long as the dispatcher may
 * run.
 */
#include "replay_service.h"

#include <dlfcn.h>

#include "host_faults.h"
#include "replay_handlers.h"
#include "service_class.h"
// The generated class's default operations leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "soapReplayBindingService.h"
#pragma GCC diagnostic pop

const char replay_service_namespace[] = "http://www.onvif.org/ver10/replay/wsdl";

namespace {

// Pointer types taken from gSOAP's generated prototypes. decltype does not evaluate its operand,
// so the host needs the declarations but no definitions of these functions. A null member stands
// for a handler that was not found.
struct replay_handlers
{
    decltype(&__trp__GetServiceCapabilities) get_service_capabilities;
    decltype(&__trp__GetReplayUri) get_replay_uri;
    decltype(&__trp__GetReplayConfiguration) get_replay_configuration;
    decltype(&__trp__SetReplayConfiguration) set_replay_configuration;
};

// The cast is unchecked: nothing verifies that the symbol has the type asked for, so host and
// plug-in must be built from the same generated prototypes. dlsym compares names literally, which
// means the plug-in has to export them unmangled.
template <typename function> function find_handler(void *plugin, const char *name)
{
    return reinterpret_cast<function>(dlsym(plugin, name));
}

class replay_service : public ReplayBindingService
{
  public:
    // version: the SOAP version of the request's envelope, taken before the
    // generated constructor resets it with the namespace table.
    replay_service(struct soap *soap, const replay_handlers &handlers, short version)
        : ReplayBindingService(soap), handlers(handlers), request_version(version)
    {
    }

    void ReplayBindingService_init(soap_mode imode, soap_mode omode) override
    {
        service_class_init(soap, imode, omode, request_version);
    }

    int GetServiceCapabilities(_trp__GetServiceCapabilities *request,
                               _trp__GetServiceCapabilitiesResponse *response) override
    {
        return call(handlers.get_service_capabilities, request, response);
    }

    int GetReplayUri(_trp__GetReplayUri *request, _trp__GetReplayUriResponse *response) override
    {
        return call(handlers.get_replay_uri, request, response);
    }

    int GetReplayConfiguration(_trp__GetReplayConfiguration *request,
                               _trp__GetReplayConfigurationResponse *response) override
    {
        return call(handlers.get_replay_configuration, request, response);
    }

    int SetReplayConfiguration(_trp__SetReplayConfiguration *request,
                               _trp__SetReplayConfigurationResponse *response) override
    {
        return call(handlers.set_replay_configuration, request, response);
    }

  private:
    // Only the chosen side of the conditional is evaluated, so a null handler is not called. Both
    // outcomes, the handler's result and the fault, pass through service_class_answered.
    template <typename handler, typename request_type, typename response_type>
    int call(handler function, request_type *request, response_type *response)
    {
        return service_class_answered(
            soap, function ? function(soap, request, response) : soap_fault_action_not_supported(soap));
    }

    // A reference to the table in the dispatcher's closure, which outlives the service object
    // because that object is local to one call of the closure.
    const replay_handlers &handlers;
    const short request_version;
};

} // namespace

service_dispatcher replay_service_dispatcher(void *plugin)
{
    replay_handlers handlers = {
        find_handler<decltype(handlers.get_service_capabilities)>(plugin, "__trp__GetServiceCapabilities"),
        find_handler<decltype(handlers.get_replay_uri)>(plugin, "__trp__GetReplayUri"),
        find_handler<decltype(handlers.get_replay_configuration)>(plugin, "__trp__GetReplayConfiguration"),
        find_handler<decltype(handlers.set_replay_configuration)>(plugin, "__trp__SetReplayConfiguration"),
    };
    // Captured by value, as the local table ends when this function returns.
    return [handlers](struct soap *soap) {
        replay_service service(soap, handlers, soap->version);
        return service.dispatch(soap);
    };
}
