#include "discovery.h"

#include <arpa/inet.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "answer_budget.h"
#include "datagram.h"
#include "discovery_namespaces.h"
#include "pending_answers.h"
#include "recent_messages.h"
#include "soap_context_ptr.h"
#include "soap_memory_io.h"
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
// How long the loop waits for a datagram before looking whether to stop.
constexpr int wait_seconds = 1;
// The longest a multicast Probe or Resolve waits for its answer
// (WS-Discovery's APP_MAX_DELAY).
constexpr gint32 app_max_delay_us = 500 * 1000;
// Datagrams read in a row before the loop sends the answers that are due.
constexpr int read_batch = 256;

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
    bool discoverable = true;
    in_addr interface_address;
    // What discovery_change handed over, for the loop to take in, and how
    // many changes were handed over and taken in.
    std::mutex change_lock;
    std::condition_variable change_taken;
    std::optional<std::pair<discovery_target, bool>> change;
    unsigned changes_given = 0;
    unsigned changes_taken = 0;
    soap_context_ptr receiver; // decodes datagrams read from its socket, writes answers to memory
    soap_context_ptr sender;   // announcements
    answer_budget budget;
    recent_messages recent;
    pending_answers pending;
    std::atomic<bool> stopping{false};
    std::thread loop;
};

namespace {

// The socket is the loop's for the next datagram, not the message's.
int keep_socket(struct soap *)
{
    return SOAP_OK;
}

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
    // The loop reads datagrams and sends answers itself.
    soap_memory_io_hook(soap);
    soap->fclose = keep_socket;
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
    if (!datagram_tell_destination(soap->master))
    {
        g_set_error(error, WSD_ERROR, WSD_ERROR_LISTEN, "discovery: cannot read datagram destinations: %s",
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
                                NULL, target.xaddrs_text.c_str(), target.metadata_version)
              : soap_wsdd_Bye(soap, SOAP_WSDD_ADHOC, endpoint.c_str(), soap_wsa_rand_uuid(soap),
                              target.endpoint_reference.c_str(), target.types.c_str(), target.scopes_text.c_str(),
                              NULL, target.xaddrs_text.c_str(), target.metadata_version);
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

// The answer the wsdd plugin writes for in, with the MessageID it answers;
// false when there is none: a datagram that does not decode or asks nothing
// of this device is dropped without an answer (no fault either).
bool answer_of(discovery *self, const datagram &in, std::string *answer, std::string *message_id)
{
    struct soap *soap = self->receiver.get();
    soap_memory_io io = {&in.bytes, 0, answer};
    soap->data[0] = &io;
    soap->socket = soap->master;
    memcpy(&soap->peer, &in.source, sizeof in.source);
    soap->peerlen = sizeof in.source;
    bool served = begin_message(soap);
    // Read before serving: the answer's own header replaces the request's.
    if (served && soap->header && soap->header->wsa__MessageID)
        *message_id = soap->header->wsa__MessageID;
    served = served && soap_wsdd_serve_request(soap) == SOAP_OK && !answer->empty();
    soap->data[0] = nullptr;
    soap_destroy(soap);
    soap_end(soap);
    return served;
}

// Whether and when in is answered. Only a source address's budget is
// checked before decoding, so that a flood is dropped at little cost.
void consider(discovery *self, const datagram &in)
{
    // No ONVIF client probes from a privileged port; a Probe that names one
    // would aim the answer at a service (DNS, NTP, ...) of the named host.
    if (!self->discoverable || (!in.multicast && ntohs(in.source.sin_port) < 1024))
        return;
    const uint32_t address = in.source.sin_addr.s_addr;
    if (!self->budget.may_answer(address, g_get_monotonic_time()))
        return;
    std::string answer;
    std::string message_id;
    if (!answer_of(self, in, &answer, &message_id) || (!message_id.empty() && self->recent.contains(message_id)))
        return;
    const gint64 now = g_get_monotonic_time();
    if (!self->budget.take(address, now))
        return;
    if (!message_id.empty())
        self->recent.remember(message_id);
    const gint64 delay = in.multicast ? g_random_int_range(0, app_max_delay_us + 1) : 0;
    self->pending.add({now + delay, in.source, std::move(answer)});
}

// An answer that cannot go out at once (a full send buffer) is dropped, as
// the network could drop it.
void send_due(discovery *self, std::vector<pending_answer> *due)
{
    due->clear();
    self->pending.take_due(g_get_monotonic_time(), due);
    for (const pending_answer &each : *due)
        sendto(self->receiver->master, each.datagram.data(), each.datagram.size(), MSG_DONTWAIT,
               reinterpret_cast<const sockaddr *>(&each.destination), sizeof each.destination);
}

// Milliseconds until the next answer is due, at most wait_seconds.
int wait_milliseconds(const discovery *self)
{
    const gint64 until_due = self->pending.next_due_us() - g_get_monotonic_time();
    const gint64 longest = static_cast<gint64>(wait_seconds) * 1000;
    if (until_due <= 0)
        return 0;
    return static_cast<int>(std::min(longest, (until_due + 999) / 1000));
}

// Takes in a change handed over: a device that is discoverable says Hello
// with what it offers now.
void take_change(discovery *self)
{
    std::optional<std::pair<discovery_target, bool>> change;
    unsigned given = 0;
    {
        std::lock_guard<std::mutex> guard(self->change_lock);
        change.swap(self->change);
        given = self->changes_given;
    }
    if (!change)
        return;
    const unsigned version = self->target.metadata_version + 1;
    self->target = std::move(change->first);
    self->target.metadata_version = version;
    self->discoverable = change->second;
    if (self->discoverable)
        announce(self, true);
    {
        std::lock_guard<std::mutex> guard(self->change_lock);
        self->changes_taken = given;
    }
    self->change_taken.notify_all();
}

void serve(discovery *self)
{
    const int socket = self->receiver->master;
    std::vector<pending_answer> due;
    datagram in;
    while (!self->stopping.load())
    {
        take_change(self);
        send_due(self, &due);
        pollfd ready = {socket, POLLIN, 0};
        if (poll(&ready, 1, wait_milliseconds(self)) <= 0)
            continue;
        for (int read = 0; read < read_batch; read++)
        {
            const datagram_result result = datagram_receive(socket, max_datagram_bytes, &in);
            if (result == DATAGRAM_NONE)
                break;
            if (result == DATAGRAM_READ)
                consider(self, in);
        }
    }
}

} // namespace

discovery *discovery_start(discovery_setup setup, GError **error)
{
    auto self = std::make_unique<discovery>();
    self->target = std::move(setup.target);
    self->discoverable = setup.discoverable;
    self->interface_address = setup.interface_address;
    if (!open_receiver(self.get(), error) || !open_sender(self.get(), error))
        return nullptr;
    // Successive runs of the device count up, as receivers of its
    // announcements expect.
    soap_wsdd_set_InstanceId(static_cast<unsigned>(g_get_real_time() / G_USEC_PER_SEC));
    if (self->discoverable)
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
    take_change(discovery);
    if (discovery->discoverable)
        announce(discovery, false);
    delete discovery;
}

void discovery_change(discovery *discovery, discovery_target target, bool discoverable)
{
    std::unique_lock<std::mutex> guard(discovery->change_lock);
    discovery->change.emplace(std::move(target), discoverable);
    const unsigned mine = ++discovery->changes_given;
    // The loop looks for changes at least once a wait.
    discovery->change_taken.wait_for(guard, std::chrono::seconds(2 * wait_seconds),
                                     [discovery, mine] { return discovery->changes_taken >= mine; });
}
