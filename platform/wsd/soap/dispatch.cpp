#include "dispatch.h"

#include <string.h>

#include <string>
#include <vector>

#include "builtin_services.h"
#include "host_faults.h"
#include "replay_service.h"
#include "service_registry.h"

namespace {

// The registered services the host can decode and answer, by namespace. The
// device service is the host's own and is bound without a registration.
struct service_binding
{
    const char *service_namespace;
    service_dispatcher (*bind)(void *plugin);
};

const service_binding bindings[] = {
    {replay_service_namespace, replay_service_dispatcher},
};

struct bound_service
{
    const char *service_namespace;
    std::vector<const char *> endpoint_paths; // without the leading '/'
    service_dispatcher dispatch;
};

std::vector<bound_service> bound_services;

// The path of a request target: origin form "/a/b?q", or absolute form
// "http://host/a/b?q".
std::string target_path(const char *target)
{
    std::string path = target ? target : "";
    if (path.empty() || path[0] != '/')
    {
        size_t scheme = path.find("://");
        size_t slash = scheme == std::string::npos ? std::string::npos : path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    return path.substr(0, path.find_first_of("?#"));
}

bool serves_path(const bound_service &service, const std::string &path)
{
    for (const char *endpoint : service.endpoint_paths)
        if (path.size() == strlen(endpoint) + 1 && path.compare(1, std::string::npos, endpoint) == 0)
            return true;
    return false;
}

// The bound service namespace the body element is in, NULL when it is in
// none; only a bound service's namespace is taken, so that no text of the
// requester's passes for one.
const char *element_service_namespace(struct soap *soap)
{
    const char *element_namespace = soap_current_namespace_tag(soap, soap->tag);
    for (const bound_service &service : bound_services)
        if (element_namespace && strcmp(service.service_namespace, element_namespace) == 0)
            return service.service_namespace;
    return nullptr;
}

// The operation the body element names.
void name_operation(struct soap *soap, const char *service_namespace, dispatched_operation *named)
{
    if (service_namespace)
        named->service_namespace = service_namespace;
    const char *colon = strchr(soap->tag, ':');
    named->name = colon ? colon + 1 : soap->tag;
}

// Offers the request to each service on its path in turn. A generated
// service answers only elements of its own namespace, and sets up the
// context the same way whichever it is: when a service on the path has the
// element's namespace, the others would only decline, after setting up the
// context (its namespace table above all) at a cost, and are skipped.
int dispatch_request(struct soap *soap, const char *target, dispatched_operation *named)
{
    // An empty or cut-off body names no operation: the sender's fault.
    if (soap_peek_element(soap) != SOAP_OK)
        return soap->error;
    const char *service_namespace = element_service_namespace(soap);
    if (named)
        name_operation(soap, service_namespace, named);
    const std::string path = target_path(target);
    bool own_service_on_path = false;
    for (const bound_service &service : bound_services)
        own_service_on_path = own_service_on_path ||
                              (service.service_namespace == service_namespace && serves_path(service, path));
    for (const bound_service &service : bound_services)
    {
        if (!serves_path(service, path) || (own_service_on_path && service.service_namespace != service_namespace))
            continue;
        int result = service.dispatch(soap);
        if (result != SOAP_NO_METHOD)
            return result;
    }
    return soap->error = SOAP_NO_METHOD;
}

// The error to answer a request whose envelope could not be read with. gSOAP
// takes input that ends inside the XML for a vanished peer, and a body that is
// no envelope for a REST request (SOAP_POST); both would go unanswered.
int malformed_envelope(struct soap *soap)
{
    if (soap->error == SOAP_EOF || soap->error >= SOAP_STOP)
        soap->error = SOAP_SYNTAX_ERROR;
    // Nothing told which SOAP version the requester speaks: answer in ours.
    if (soap->version == 0)
        soap->version = 2;
    return soap->error;
}

} // namespace

void dispatch_bind_services(void)
{
    for (const service_registration &registration : service_registry_services())
    {
        const service_binding *binding = nullptr;
        for (const service_binding &candidate : bindings)
            if (strcmp(candidate.service_namespace, registration.service_namespace) == 0)
                binding = &candidate;
        if (!binding)
        {
            g_warning("no dispatcher for service %s: its operations are not served",
                      registration.service_namespace);
            continue;
        }
        bound_services.push_back({binding->service_namespace,
                                  {registration.endpoint_paths[0], registration.endpoint_paths[1]},
                                  binding->bind(registration.plugin)});
    }
    // Each of the host's own services has a path of its own and is found by
    // its namespace at every other service's path too.
    std::vector<const char *> all_paths;
    for (const builtin_service &builtin : builtin_services())
        all_paths.push_back(builtin.registration().endpoint_paths[0]);
    for (const bound_service &service : bound_services)
        all_paths.insert(all_paths.end(), service.endpoint_paths.begin(), service.endpoint_paths.end());
    std::vector<bound_service> builtins;
    for (const builtin_service &builtin : builtin_services())
        builtins.push_back({builtin.registration().service_namespace, all_paths, builtin.dispatcher()});
    bound_services.insert(bound_services.begin(), builtins.begin(), builtins.end());
}

void dispatch_clear(void)
{
    bound_services.clear();
}

bool dispatch_is_endpoint(const char *target)
{
    const std::string path = target_path(target);
    for (const bound_service &service : bound_services)
        if (serves_path(service, path))
            return true;
    return false;
}

void dispatch_serve_request(struct soap *soap, const char *target, dispatched_operation *named)
{
    int result = SOAP_OK;
    const bool malformed = soap_begin_recv(soap) || soap_envelope_begin_in(soap) || soap_recv_header(soap) ||
                           soap_body_begin_in(soap);
    const SOAP_ENV__Header *request_header = soap->header;
    if (malformed)
        result = malformed_envelope(soap);
    else
        result = dispatch_request(soap, target, named);
    // SOAP_STOP and above: the answer has been sent already.
    if (result == SOAP_OK || result >= SOAP_STOP)
        return;
    if (result == SOAP_NO_METHOD)
        soap_fault_action_not_supported(soap);
    else if (result != SOAP_FAULT)
        soap_fault_malformed_request(soap);
    // Never echo the request's header (its credentials) in the fault; a
    // header the service made for its fault (WS-Addressing's) is sent.
    if (soap->header == request_header)
        soap->header = nullptr;
    soap_send_fault(soap);
}
