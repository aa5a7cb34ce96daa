// A bare gSOAP server on the project's bindings: gSOAP's own HTTP handling,
// one thread per connection, GetServiceCapabilities answered with a fixed
// record and nothing else done. The load generator measures it beside wsd, as
// the floor of what serving this answer costs.
//
// Binds 127.0.0.1:0, prints "listening on http://127.0.0.1:PORT" and serves
// until SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>

#include <thread>

#include "service/capabilities.h"
#include "soap_context_ptr.h"
#include "xsoap.h"
// The generated class's default operations leave their parameters unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "soapReplayBindingService.h"
#pragma GCC diagnostic pop

namespace {

class fixed_capabilities_service : public ReplayBindingService
{
  public:
    explicit fixed_capabilities_service(struct soap *soap) : ReplayBindingService(soap)
    {
    }

    // The process's namespace table rather than the generated one, as wsd
    // keeps it, so that the answer declares the same prefixes. The generated
    // dispatch calls this before each request.
    void ReplayBindingService_init(soap_mode imode, soap_mode omode) override
    {
        soap_imode(soap, imode);
        soap_omode(soap, omode);
        soap_set_namespaces(soap, namespaces);
    }

    // The record wsd's plug-in answers, built by the plug-in's own code per
    // request.
    int GetServiceCapabilities(_trp__GetServiceCapabilities *, _trp__GetServiceCapabilitiesResponse *response) override
    {
        auto *capabilities = static_cast<trp__Capabilities *>(xsoap_malloc0(soap, sizeof(trp__Capabilities)));
        if (capabilities == nullptr)
            return SOAP_EOM;
        capabilities_replay(soap, capabilities);
        response->Capabilities = capabilities;
        return SOAP_OK;
    }
};

// Serves one accepted connection, keep-alive requests included, then ends
// its context.
void serve_connection(struct soap *accepted)
{
    soap_context_ptr context(accepted);
    fixed_capabilities_service service(context.get());
    service.serve();
}

} // namespace

int main()
{
    // The generator stops the server with SIGTERM; nothing needs to be
    // finished then, so the default action does.
    signal(SIGPIPE, SIG_IGN);
    soap_context_ptr listener(soap_new1(SOAP_IO_KEEPALIVE));
    if (!listener)
        return 1;
    // gSOAP closes a keep-alive connection after 100 requests by default;
    // wsd does not, so neither does the floor.
    listener->max_keep_alive = 1 << 30;
    listener->bind_flags = SO_REUSEADDR;
    if (!soap_valid_socket(soap_bind(listener.get(), "127.0.0.1", 0, 64)))
    {
        soap_print_fault(listener.get(), stderr);
        return 1;
    }
    // Port 0 was asked for: the one given is read back from the socket.
    sockaddr_in bound = {};
    socklen_t length = sizeof bound;
    if (getsockname(listener->master, reinterpret_cast<sockaddr *>(&bound), &length) != 0)
        return 1;
    printf("listening on http://127.0.0.1:%d\n", ntohs(bound.sin_port));
    fflush(stdout);
    for (;;)
    {
        if (!soap_valid_socket(soap_accept(listener.get())))
        {
            soap_print_fault(listener.get(), stderr);
            return 1;
        }
        struct soap *accepted = soap_copy(listener.get());
        if (accepted == nullptr)
        {
            soap_force_closesock(listener.get());
            continue;
        }
        std::thread(serve_connection, accepted).detach();
    }
}
