// Serving over real loopback connections: routing by path, dispatch by body
// element, handlers found by name, faults and their HTTP status, keep-alive
// and stopping. The handlers are this program's own, found as a plug-in's are.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "dispatch.h"
#include "loopback.h"
#include "replay_handlers.h"
#include "replay_service.h"
#include "service_registry.h"
#include "soap_faults.h"
#include "worker_pool.h"

extern "C" {

// C linkage keeps the names unmangled, so these functions can be looked up by the operation's name
// in the running program.
int __trp__GetServiceCapabilities(struct soap *soap, struct _trp__GetServiceCapabilities *,
                                  struct _trp__GetServiceCapabilitiesResponse *response)
{
    // The -1 asks for a single object and not an array. The soap context owns it and frees it with
    // the rest of the request's memory, so nothing is deleted here.
    response->Capabilities = soap_new_trp__Capabilities(soap, -1);
    response->Capabilities->ReversePlayback = true;
    return SOAP_OK;
}

// Answers with the device address the host reports for the request.
int __trp__GetReplayUri(struct soap *soap, struct _trp__GetReplayUri *, struct _trp__GetReplayUriResponse *response)
{
    response->Uri = wsd_get_wsscheme_addr_userdata(soap);
    return SOAP_OK;
}

int __trp__GetReplayConfiguration(struct soap *soap, struct _trp__GetReplayConfiguration *,
                                  struct _trp__GetReplayConfigurationResponse *)
{
    // The fault's code is returned in place of SOAP_OK. The request cases below expect it to reach
    // the client as ter:NoRecording with HTTP status 400.
    return soap_fault_replay_service(soap, REPLAY_FAULT_NO_RECORDING, nullptr);
}

// __trp__SetReplayConfiguration is left out on purpose.
}

namespace {

// Only a fragment: the trp and tt prefixes must be declared by the envelope it is put into.
const char stream_setup[] = "<trp:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream>"
                            "<tt:Transport><tt:Protocol>HTTP</tt:Protocol></tt:Transport></trp:StreamSetup>";

// Properly closed elements inside each other: a depth of 2 gives two opening tags followed by two
// closing ones. Since the XML is well formed, only its depth can be a reason to refuse it.
std::string nested(int depth)
{
    std::string xml;
    for (int i = 0; i < depth; i++)
        xml += "<tt:x>";
    for (int i = 0; i < depth; i++)
        xml += "</tt:x>";
    return xml;
}

// Sends the body exactly as given, with a matching length and no envelope around it, so broken or
// foreign content can be posted too.
std::string raw_post(const std::string &path, const std::string &body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: device.example\r\nContent-Type: application/soap+xml\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class serving : public testing::Test
{
  protected:
    void SetUp() override
    {
        // With a null name dlopen returns a handle to the running program itself, so the handlers
        // above are found as those of a plug-in would be. It must be set before registering,
        // because a registration without a current plug-in is refused.
        service_registry_set_registering_plugin(dlopen(nullptr, RTLD_NOW));
        ASSERT_EQ(wsd_services_register_service(replay_service_namespace, "tolmu/services", "onvif/services",
                                                nullptr, 2, 21, "trp_service.conf"),
                  1);
        service_registry_set_registering_plugin(nullptr);
        // Comes after the registration, so that there is a service to bind, and before the pool
        // starts, so that no worker sees half-built tables.
        dispatch_bind_services();
        server = open_test_listener("127.0.0.1:0");
        g_autoptr(GError) error = nullptr;
        // Two workers. One of them stays with a kept-alive connection while waiting for its next
        // request, so a test that holds two idle connections open may leave nobody to serve a
        // third.
        pool = worker_pool_start(2, &error);
        ASSERT_NE(pool, nullptr) << error->message;
    }

    void TearDown() override
    {
        // The workers go first, since they use the dispatch tables and the registry that are
        // cleared below. The clients are still open then, so stopping can't depend on them to
        // leave. The check covers a failed start and a test that has stopped the pool itself.
        if (pool)
            worker_pool_stop(pool);
        for (int fd : clients)
            close(fd);
        listener_close(&server);
        dispatch_clear();
        service_registry_clear();
    }

    // A new connection, handed to the pool as the accept loop does.
    int connect_client()
    {
        connection_pair pair;
        connect_pair(server, &pair);
        worker_pool_submit(pool, pair.accepted);
        // The pool has the accepted end now, so the pair must no longer refer to it. The client
        // end is given up in the same way below, and stays open until TearDown closes it.
        pair.accepted = -1;
        clients.push_back(pair.client);
        pair.client = -1;
        return clients.back();
    }

    listener server;
    worker_pool *pool = nullptr;
    std::vector<int> clients;
};

struct request_case
{
    const char *name;
    std::string request;
    int status;
    // Must occur somewhere in the answer's body. An empty string is found in any body, so such a
    // case checks the status alone.
    std::string body_part;
};

class serving_requests : public serving, public testing::WithParamInterface<request_case>
{
};

TEST_P(serving_requests, are_answered)
{
    const request_case &c = GetParam();
    // Each case has a connection of its own, as many of them end in a fault that closes it.
    http_response response = http_exchange(connect_client(), c.request);
    EXPECT_EQ(response.status, c.status) << response.headers << "\n" << response.body;
    EXPECT_NE(response.body.find(c.body_part), std::string::npos) << response.body;
}

// The start of a SOAP 1.2 fault code: the outer value blames the receiver, and the subcode inside
// it gives the reason. It goes with status 500, while faults blamed on the sender go with 400.
const std::string action_not_supported = "<SOAP-ENV:Value>SOAP-ENV:Receiver</SOAP-ENV:Value><SOAP-ENV:Subcode>"
                                         "<SOAP-ENV:Value>ter:ActionNotSupported</SOAP-ENV:Value>";
const std::string sender_fault = "<SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>";

// Known operations without a handler, unknown operations and those of a foreign namespace must all
// look alike to the client. The address case stops before the port, which is known only at run
// time. In the last case the 70 KiB sit in an XML comment after a valid operation, so nothing but
// the size can cause the refusal.
INSTANTIATE_TEST_SUITE_P(
    cases, serving_requests,
    testing::Values(
        request_case{"first_endpoint", soap_post("/onvif/services", "<trp:GetServiceCapabilities/>"), 200,
                     "ReversePlayback=\"true\""},
        request_case{"second_endpoint", soap_post("/tolmu/services", "<trp:GetServiceCapabilities/>"), 200,
                     "GetServiceCapabilitiesResponse"},
        request_case{"query_ignored", soap_post("/onvif/services?x=1", "<trp:GetServiceCapabilities/>"), 200,
                     "GetServiceCapabilitiesResponse"},
        request_case{"unknown_path", soap_post("/onvif/other", "<trp:GetServiceCapabilities/>"), 404, ""},
        request_case{"endpoint_prefix_only", soap_post("/onvif/services/x", "<trp:GetServiceCapabilities/>"), 404,
                     ""},
        request_case{"get", "GET /onvif/services HTTP/1.1\r\nHost: device.example\r\n\r\n", 405, ""},
        request_case{"handler_fault", soap_post("/onvif/services", "<trp:GetReplayConfiguration/>"), 400,
                     "<SOAP-ENV:Value>ter:NoRecording</SOAP-ENV:Value>"},
        request_case{"handler_missing",
                     soap_post("/onvif/services",
                               "<trp:SetReplayConfiguration><trp:Configuration><tt:SessionTimeout>PT1S"
                               "</tt:SessionTimeout></trp:Configuration></trp:SetReplayConfiguration>"),
                     500, action_not_supported},
        request_case{"unknown_operation", soap_post("/onvif/services", "<trp:Rewind/>"), 500,
                     action_not_supported},
        request_case{"operation_of_another_namespace",
                     soap_post("/onvif/services", "<x:GetServiceCapabilities xmlns:x=\"urn:x\"/>"), 500,
                     action_not_supported},
        request_case{"device_address_from_the_socket",
                     soap_post("/onvif/services", std::string("<trp:GetReplayUri>") + stream_setup +
                                                      "<trp:RecordingToken>r</trp:RecordingToken></trp:GetReplayUri>"),
                     200, "<trp:Uri>http://127.0.0.1:"},
        request_case{"value_out_of_its_type",
                     soap_post("/onvif/services", "<trp:GetReplayUri><trp:StreamSetup><tt:Stream>Sideways"
                                                  "</tt:Stream></trp:StreamSetup></trp:GetReplayUri>"),
                     400, sender_fault},
        request_case{"empty_body", soap_post("/onvif/services", ""), 400, sender_fault},
        request_case{"cut_off_xml",
                     raw_post("/onvif/services", "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
                                                 " xmlns:trp=\"http://www.onvif.org/ver10/replay/wsdl\">"
                                                 "<s:Body><trp:GetServiceCapabilities>"),
                     400, sender_fault},
        request_case{"not_xml", raw_post("/onvif/services", "hello"), 400, sender_fault},
        request_case{"not_an_envelope", raw_post("/onvif/services", "<a/>"), 400, sender_fault},
        request_case{"too_deep",
                     soap_post("/onvif/services", "<trp:GetReplayUri><trp:StreamSetup><tt:Stream>RTP-Unicast"
                                                  "</tt:Stream><tt:Transport><tt:Protocol>HTTP</tt:Protocol>"
                                                  "</tt:Transport>" +
                                                      nested(40) + "</trp:StreamSetup></trp:GetReplayUri>"),
                     400, sender_fault},
        request_case{"too_long",
                     soap_post("/onvif/services",
                               "<trp:GetServiceCapabilities/><!--" + std::string(70 * 1024, 'a') + "-->"),
                     400, sender_fault}),
    [](const testing::TestParamInfo<request_case> &info) { return info.param.name; });

TEST_F(serving, reports_the_address_the_connection_reached_not_the_host_header)
{
    std::string request = soap_post("/onvif/services", std::string("<trp:GetReplayUri>") + stream_setup +
                                                           "<trp:RecordingToken>r</trp:RecordingToken>"
                                                           "</trp:GetReplayUri>");
    http_response response = http_exchange(connect_client(), request);
    // Compares the whole address including the port, which the table of cases above can't do
    // because its strings are made before the listener exists.
    EXPECT_NE(response.body.find("<trp:Uri>" + server.url + "</trp:Uri>"), std::string::npos) << response.body;
}

TEST_F(serving, never_sends_the_requests_header_back)
{
    // The user name and password are words that occur nowhere else in the exchange, so finding
    // either in an answer means that the request's header was copied into it.
    const std::string security =
        "<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
        "<wsse:UsernameToken><wsse:Username>admin</wsse:Username>"
        "<wsse:Password>secret-digest</wsse:Password></wsse:UsernameToken></wsse:Security>";
    // One case for each way a request can finish, since an answer and the different faults may be
    // written by different code.
    struct
    {
        const char *operation;
        int status;
    } cases[] = {
        {"<trp:GetServiceCapabilities/>", 200},        // an answer
        {"<trp:GetReplayConfiguration/>", 400},        // a handler's fault
        {"<trp:SetReplayConfiguration/>", 500},        // no handler
        {"<trp:GetReplayUri><trp:StreamSetup><tt:Stream>Sideways</tt:Stream></trp:StreamSetup>"
         "</trp:GetReplayUri>",
         400}, // a body that does not decode
    };
    for (const auto &c : cases)
    {
        http_response response = http_exchange(connect_client(), soap_post("/onvif/services", c.operation, security));
        // Shows that the request took the intended way. Without it, a refusal at an earlier stage
        // would also pass the two searches below.
        EXPECT_EQ(response.status, c.status) << c.operation;
        EXPECT_EQ(response.body.find("admin"), std::string::npos) << response.body;
        EXPECT_EQ(response.body.find("secret-digest"), std::string::npos) << response.body;
    }
}

TEST_F(serving, keeps_the_connection_alive_between_requests)
{
    // One connection for all three requests. It also changes from one endpoint path to the other
    // and back, so routing must be done anew for each request.
    int client = connect_client();
    for (const char *path : {"/onvif/services", "/tolmu/services", "/onvif/services"})
    {
        http_response response = http_exchange(client, soap_post(path, "<trp:GetServiceCapabilities/>"));
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_NE(response.headers.find("Connection: keep-alive"), std::string::npos) << response.headers;
    }
}

TEST_F(serving, closes_the_connection_after_a_fault)
{
    // The first fault comes from a handler after the request was decoded, the second from a body
    // that is no envelope and never reaches one.
    for (const std::string &request :
         {soap_post("/onvif/services", "<trp:GetReplayConfiguration/>"), raw_post("/onvif/services", "<a/>")})
    {
        int client = connect_client();
        http_response refused = http_exchange(client, request);
        EXPECT_EQ(refused.status, 400);
        EXPECT_NE(refused.headers.find("Connection: close"), std::string::npos) << refused.headers;
        // A status of 0 means that no answer came: the connection is closed, so even a valid
        // request gets nothing back.
        EXPECT_EQ(http_exchange(client, soap_post("/onvif/services", "<trp:GetServiceCapabilities/>")).status, 0);
    }
}

TEST_F(serving, stopping_ends_idle_connections)
{
    int client = connect_client();
    // The complete exchange makes sure that a worker has taken the connection before the pool is
    // stopped.
    EXPECT_EQ(http_exchange(client, soap_post("/onvif/services", "<trp:GetServiceCapabilities/>")).status, 200);
    // The worker now waits for the next request on the kept-alive connection.
    worker_pool_stop(pool);
    // Keeps TearDown from stopping the same pool again.
    pool = nullptr;
    char byte;
    // Returns 0 only for an orderly end. A stray byte would give 1 and a reset -1, and both fail
    // the test.
    EXPECT_EQ(recv(client, &byte, 1, 0), 0);
}

// Waits until the server has closed (or shut the write side of) the
// connection: reads up to the end of input.
bool server_ended(int client)
{
    // What is read is thrown away; only how the input ends matters.
    char buffer[4096];
    for (;;)
    {
        ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got == 0)
            return true;
        // An error such as a reset is not a clean end, so a server that cuts the connection off
        // makes the calling test fail.
        if (got < 0)
            return false;
    }
}

TEST_F(serving, closes_connections_that_ended_cleanly_without_draining)
{
    // The client closes its kept-alive connection after an answer.
    int client = connect_client();
    EXPECT_EQ(http_exchange(client, soap_post("/onvif/services", "<trp:GetServiceCapabilities/>")).status, 200);
    // Closes only the sending side: the server sees the end of input, while the client can still
    // read and watch the server close its own side.
    shutdown(client, SHUT_WR);
    EXPECT_TRUE(server_ended(client));
    // The client asks for the connection to end with its request, and keeps
    // its end open.
    client = connect_client();
    std::string request = soap_post("/onvif/services", "<trp:GetServiceCapabilities/>");
    // The first CRLF ends the request line, so two characters further on is the start of the
    // headers, and the new line becomes the first of them.
    request.insert(request.find("\r\n") + 2, "Connection: close\r\n");
    http_response answer = http_exchange(client, request);
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.headers.find("Connection: close"), std::string::npos) << answer.headers;
    EXPECT_TRUE(server_ended(client));
    // Covers both connections above. Each request had been read to its end, so there was nothing
    // left to drop before closing.
    EXPECT_EQ(worker_pool_drained(pool), 0u);
}

TEST_F(serving, drains_a_connection_whose_request_was_not_read_whole)
{
    // Refused by its path before its body was read: the rest of the body is
    // read and dropped before the connection is closed, so the client gets the
    // answer.
    int client = connect_client();
    // The 200 KiB body is still arriving when the path is refused. Closing a TCP socket with
    // unread input sends a reset, which can destroy an answer the client hasn't read yet, so
    // receiving the 404 depends on the draining.
    http_response refused = http_exchange(client, raw_post("/onvif/other", std::string(200 * 1024, 'a')));
    EXPECT_EQ(refused.status, 404);
    EXPECT_TRUE(server_ended(client));
    EXPECT_EQ(worker_pool_drained(pool), 1u);
    // A handler's fault ends the connection too.
    client = connect_client();
    EXPECT_EQ(http_exchange(client, soap_post("/onvif/services", "<trp:GetReplayConfiguration/>")).status, 400);
    EXPECT_TRUE(server_ended(client));
    // The count adds up over the pool's lifetime: one from the refused path and one from this
    // fault.
    EXPECT_EQ(worker_pool_drained(pool), 2u);
}

} // namespace
