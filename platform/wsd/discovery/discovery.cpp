#include "discovery.h"

#include <arpa/inet.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "discovery_namespaces.h"
#include "soap_context_ptr.h"
#include "wsd_error.h"
#include "wsddapi.h"

namespace {

const char multicast_group[] = "239.255.255.250";
constexpr int discovery_port = 3702;

// A Probe or Resolve is well under 2 KiB; larger datagrams are no discovery
// message worth reading.
constexpr ULONG64 max_datagram_bytes = 16 * 1024;
constexpr unsigned max_nesting = 16;
constexpr size_t max_occurrences = 64;
// How long the loop waits for a datagram before looking whether to stop:
// the receive timeout wakes it.
constexpr int wait_seconds = 1;

// Where announcements go.
std::string multicast_endpoint(void)
{
    return std::string("soap.udp://") + multicast_group + ":" + std::to_string(discovery_port);
}

soap_context_ptr new_context(void)
{
    soap_context_ptr soap(soap_new1(SOAP_IO_UDP | SOAP_C_UTFSTRING | SOAP_XML_TREE));
    if (!soap)
        return soap;
    soap_set_namespaces(soap.get(), discovery_namespaces);
    soap_register_plugin(soap.get(), soap_wsa);
    return soap;
}

gboolean fail(GError **error, const char *what, const struct soap *soap)
{
    const int errnum = soap ? soap->errnum : 0;
    g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "discovery: %s%s%s", what, errnum ? ": " : "",
                errnum ? g_strerror(errnum) : "");
    return FALSE;
}

} // namespace

struct discovery
{
    discovery_target target;
    in_addr interface_address;
    soap_context_ptr receiver;
    soap_context_ptr sender;
    std::atomic<bool> stopping{false};
    std::thread loop;
};

namespace {

gboolean open_receiver(discovery *self, GError **error)
{
    self->receiver = new_context();
    struct soap *soap = self->receiver.get();
    if (!soap)
        return fail(error, "out of memory", nullptr);
    soap->user = &self->target;
    soap->bind_flags = SO_REUSEADDR;
    soap->recv_maxlength = max_datagram_bytes;
    soap->maxlevel = max_nesting;
    soap->maxoccurs = max_occurrences;
    soap->recv_timeout = wait_seconds;
    soap->send_timeout = wait_seconds;
    // Multicast reaches a socket bound to the wildcard address, not one
    // bound to an interface's own address.
    if (!soap_valid_socket(soap_bind(soap, "0.0.0.0", discovery_port, 1)))
        return fail(error, ("cannot bind UDP port " + std::to_string(discovery_port)).c_str(), soap);
    struct ip_mreq membership = {};
    inet_pton(AF_INET, multicast_group, &membership.imr_multiaddr);
    membership.imr_interface = self->interface_address;
    if (setsockopt(soap->master, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "discovery: cannot join %s: %s", multicast_group,
                    g_strerror(errno));
        return FALSE;
    }
    return TRUE;
}

gboolean open_sender(discovery *self, GError **error)
{
    self->sender = new_context();
    struct soap *soap = self->sender.get();
    if (!soap)
        return fail(error, "out of memory", nullptr);
    soap->send_timeout = wait_seconds;
    // Announcements stay on the local network.
    soap->ipv4_multicast_ttl = 1;
    if (self->interface_address.s_addr != htonl(INADDR_ANY))
        soap->ipv4_multicast_if = reinterpret_cast<char *>(&self->interface_address);
    return TRUE;
}

void announce(discovery *self, bool hello)
{
    struct soap *soap = self->sender.get();
    const discovery_target &target = self->target;
    const std::string endpoint = multicast_endpoint();
    const int result =
        hello ? soap_wsdd_Hello(soap, SOAP_WSDD_ADHOC, endpoint.c_str(), soap_wsa_rand_uuid(soap), NULL,
                                target.endpoint_reference.c_str(), target.types.c_str(), target.scopes_text.c_str(),
                                NULL, target.xaddrs_text.c_str(), discovery_metadata_version)
              : soap_wsdd_Bye(soap, SOAP_WSDD_ADHOC, endpoint.c_str(), soap_wsa_rand_uuid(soap),
                              target.endpoint_reference.c_str(), target.types.c_str(), target.scopes_text.c_str(),
                              NULL, target.xaddrs_text.c_str(), discovery_metadata_version);
    if (result != SOAP_OK)
        g_warning("discovery: cannot send %s (gSOAP error %d)", hello ? "Hello" : "Bye", result);
    soap_destroy(soap);
    soap_end(soap);
}

// The start of soap_begin_serve without the fault it sends when the message
// does not decode.
bool begin_message(struct soap *soap)
{
    return soap_begin_recv(soap) == SOAP_OK && soap_envelope_begin_in(soap) == SOAP_OK &&
           soap_recv_header(soap) == SOAP_OK && soap_body_begin_in(soap) == SOAP_OK;
}

// One datagram at a time; one that does not decode or asks nothing of this
// device is dropped without an answer (no fault either), so that no stranger
// can have the device send to others.
void serve(discovery *self)
{
    struct soap *soap = self->receiver.get();
    while (!self->stopping.load())
    {
        if (soap_valid_socket(soap_accept(soap)) && begin_message(soap))
            soap_wsdd_serve_request(soap);
        soap_destroy(soap);
        soap_end(soap);
    }
}

} // namespace

discovery *discovery_start(discovery_setup setup, GError **error)
{
    auto self = std::make_unique<discovery>();
    self->target = std::move(setup.target);
    self->interface_address = setup.interface_address;
    if (!open_receiver(self.get(), error) || !open_sender(self.get(), error))
        return nullptr;
    // Successive runs of the device count up, as receivers of its
    // announcements expect.
    soap_wsdd_set_InstanceId(static_cast<unsigned>(g_get_real_time() / G_USEC_PER_SEC));
    announce(self.get(), true);
    self->loop = std::thread(serve, self.get());
    return self.release();
}

void discovery_stop(discovery *discovery)
{
    if (!discovery)
        return;
    discovery->stopping.store(true);
    discovery->loop.join();
    announce(discovery, false);
    delete discovery;
}
