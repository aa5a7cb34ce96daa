// wsd: the web-services host daemon. Loads service plug-ins and serves their
// SOAP operations over HTTP.
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "access_log.h"
#include "advertised_address.h"
#include "device_listeners.h"
#include "device_root.h"
#include "discovery.h"
#include "device_scopes.h"
#include "device_settings.h"
#include "discovery_mode.h"
#include "endpoint_reference.h"
#include "dispatch.h"
#include "listeners.h"
#include "log_writer.h"
#include "media_index.h"
#include "options.h"
#include "pid_file.h"
#include "pull_points.h"
#include "recordings_watch.h"
#include "plugin_loader.h"
#include "recordings_config_path.h"
#include "replay_memory.h"
#include "security.h"
#include "server.h"
#include "service_registry.h"
#include "soap_exchange.h"
#include "tls_credentials.h"

namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr char media_index_device_path[] = "/var/lib/wsd/media-index";

// Returns the exit code so that a caller can report and leave in one statement; error must be set.
int fail(const GError *error)
{
    fprintf(stderr, "wsd: %s\n", error->message);
    return exit_failure;
}

// Prints two lines per service, its namespace and then its capabilities, and stops at the first
// service that has no serializer or whose serializer returns null. The services before it have
// been printed by then, so a caller must look at the exit code and not only at the output.
int print_capabilities(void)
{
    for (const service_registration &service : service_registry_services())
    {
        g_autofree gchar *capabilities = service.serializer ? service.serializer() : nullptr;
        if (!capabilities)
        {
            fprintf(stderr, "wsd: service %s gave no capabilities\n", service.service_namespace);
            return exit_failure;
        }
        printf("%s\n%s\n", service.service_namespace, capabilities);
    }
    return 0;
}

// Opens a listener for each address; FALSE with error set at the first that
// cannot be had.
gboolean open_listeners(const std::vector<socket_address> &addresses, bool tls, std::vector<listener> *opened,
                        GError **error)
{
    // Listeners opened before a failure stay in *opened, and the caller has to close them. They
    // are appended in the order of the addresses, which keeps the --listen ones ahead of the
    // --listen-tls ones for matching --advertise.
    for (const socket_address &address : addresses)
    {
        listener each;
        if (!listener_open(address, tls, &each, error))
            return FALSE;
        opened->push_back(each);
    }
    return TRUE;
}

// What the device service tells clients of the listeners and discovery.
device_listeners listening(const wsd_options &options, const std::vector<listener> &opened)
{
    device_listeners listening;
    listening.tls = !options.listen_tls.empty();
    listening.discovery = options.discovery;
    for (const std::vector<socket_address> *group : {&options.listen, &options.listen_tls})
        for (const socket_address &address : *group)
            if (address.storage.ss_family == AF_INET6)
                listening.ipv6 = true;
    for (const listener &each : opened)
    {
        socket_address bound;
        bound.length = sizeof bound.storage;
        std::string host;
        int port = 0;
        if (getsockname(each.fd, reinterpret_cast<sockaddr *>(&bound.storage), &bound.length) != 0 ||
            !socket_address_host_port(reinterpret_cast<sockaddr *>(&bound.storage), bound.length, &host, &port))
            continue;
        std::vector<int> &ports = each.tls ? listening.https_ports : listening.http_ports;
        if (std::find(ports.begin(), ports.end(), port) == ports.end())
            ports.push_back(port);
    }
    return listening;
}

// A SIGHUP reads the users file again; a file that does not load leaves the
// users as they were.
void reload_users(const char *path)
{
    g_autoptr(GError) error = nullptr;
    if (wsd_security_load_users(path, &error))
        g_message("users file %s reloaded", path);
    else
        g_warning("users file not reloaded, the users loaded before stay: %s", error->message);
}

// What discovery announces: the device's endpoint reference and scopes, and
// its device service on every listener. FALSE with error set when the device
// cannot say who it is.
gboolean discovery_setup_of(const std::vector<std::string> &listener_urls, const in_addr &interface_address,
                            discovery_setup *discovery, GError **error)
{
    const std::string endpoint_reference = device_endpoint_reference();
    std::vector<std::string> scopes;
    if (!device_scopes(&scopes, error) || !device_discoverable(&discovery->discoverable, error))
        return FALSE;
    discovery->target = discovery_target_make(endpoint_reference, std::move(scopes),
                                              announced_device_service_urls(listener_urls));
    discovery->interface_address = interface_address;
    return TRUE;
}

// A change of the scopes or the discovery mode reaches the running discovery.
void follow_announced_changes(discovery *running, const std::vector<std::string> &listener_urls,
                              const in_addr &interface_address)
{
    device_settings_on_announced_change([running, listener_urls, interface_address] {
        g_autoptr(GError) error = nullptr;
        discovery_setup changed;
        if (discovery_setup_of(listener_urls, interface_address, &changed, &error))
            discovery_change(running, std::move(changed.target), changed.discoverable);
        else
            g_warning("discovery goes on with what it announced before: %s", error->message);
    });
}

// Discovery runs while the listeners are served, when asked for.
server_events events_of(const wsd_options &options, const http_server_setup &setup, const char *users,
                        discovery **running)
{
    server_events events;
    events.reload = [users] { reload_users(users); };
    if (!options.discovery)
        return events;
    std::vector<std::string> urls;
    for (const listener &each : setup.listeners)
        urls.push_back(each.url);
    events.started = [running, urls, interface = options.discovery_interface](GError **error) -> gboolean {
        discovery_setup discovery;
        if (!discovery_setup_of(urls, interface, &discovery, error))
            return FALSE;
        *running = discovery_start(discovery, error);
        if (*running == nullptr)
            return FALSE;
        follow_announced_changes(*running, urls, interface);
        return TRUE;
    };
    events.stopping = [running] {
        device_settings_on_announced_change(nullptr);
        discovery_stop(*running);
        *running = nullptr;
    };
    return events;
}

// The media facts of the recordings are kept in the device root, so a
// restart reads them back; a probe per core learns new ones.
media_index_setup media_index_of(const wsd_options &options)
{
    media_index_setup setup;
    g_autofree gchar *kept = device_root_resolve(media_index_device_path);
    setup.kept_path = kept;
    setup.probe_path = options.media_probe;
    setup.helpers = g_get_num_processors();
    return setup;
}

int serve(const wsd_options &options)
{
    g_autoptr(GError) error = nullptr;
    // Before the plug-in, the event service or the HTTP server start a thread.
    if (!server_block_signals(&error))
        return fail(error);
    g_autofree gchar *users = options.users_given ? g_strdup(options.users.c_str())
                                                  : device_root_resolve(options.users.c_str());
    if (!wsd_security_load_users(users, &error))
        return fail(error);
    replay_memory_configure_process((size_t)options.replay_memory_mib << 20);
    dispatch_bind_services();
    soap_exchange_configure(options.limits);

    tls_credentials credentials;
    http_server_setup setup;
    setup.threads = options.threads;
    setup.limits = options.limits;
    setup.serves_path = dispatch_is_endpoint;
    setup.handler = soap_exchange_serve;
    setup.credentials = &credentials;
    int result = 0;
    if ((!options.listen_tls.empty() &&
         !tls_credentials_load(options.tls_cert.c_str(), options.tls_key.c_str(), &credentials, &error)) ||
        !open_listeners(options.listen, false, &setup.listeners, &error) ||
        !open_listeners(options.listen_tls, true, &setup.listeners, &error))
    {
        result = fail(error);
        for (listener &each : setup.listeners)
            listener_close(&each);
    }
    else
    {
        device_listeners_set(listening(options, setup.listeners));
        advertised_addresses_set(setup.listeners, options.advertise);
        discovery *running = nullptr;
        server_events events =
            pid_file_kept_while_serving(events_of(options, setup, users, &running), options.pid_file);
        // Before the HTTP server waits for the requests under way: none of
        // them waits for media facts any longer, whatever is being learnt.
        events.stopping = [then = std::move(events.stopping)] {
            media_index_stop();
            if (then)
                then();
        };
        pull_points_start({});
        media_index_start(media_index_of(options));
        recordings_watch_start();
        if (!server_run(std::move(setup), events, &error))
            result = fail(error);
        // The server has given every waiting pull its answer by now.
        recordings_watch_stop();
        media_index_stop();
        pull_points_stop();
    }
    wsd_security_clear_users();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    log_writer_install();
    // GLib makes its C locale on first use; threads that wait for another to
    // make it come back with EAGAIN left in errno, which number parsers that
    // check errno (the plug-in's duration parser among them) take for a
    // failure. Made here, before any thread, it is never waited for.
    g_ascii_strtoull("0", nullptr, 10);

    wsd_options options;
    g_autoptr(GError) error = nullptr;
    if (!options_parse(argc, argv, &options, &error))
    {
        fprintf(stderr, "wsd: %s\nTry 'wsd --help'.\n", error->message);
        return exit_usage;
    }
    if (options.syslog)
        log_writer_select(LOG_TO_SYSLOG);
    log_writer_set_threshold(options.log_level);
    access_log_enable(options.access_log);
    if (options.help)
    {
        fputs(options_help().c_str(), stdout);
        return 0;
    }

    device_root_set(options.root.c_str());
    recordings_config_path_set(options.recordings.c_str());
    if (!plugins_load(options.plugins, &error))
        return fail(error);
    if (options.print_capabilities)
        return print_capabilities();
    return serve(options);
}
