// wsd: the web-services host daemon. Loads service plug-ins and serves their
// SOAP operations over HTTP.
#include <stdio.h>

#include <vector>

#include "device_root.h"
#include "dispatch.h"
#include "listeners.h"
#include "log_writer.h"
#include "options.h"
#include "plugin_loader.h"
#include "recordings_config_path.h"
#include "security.h"
#include "server.h"
#include "service_registry.h"

namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

int fail(const GError *error)
{
    fprintf(stderr, "wsd: %s\n", error->message);
    return exit_failure;
}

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

int serve(const wsd_options &options)
{
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *users = options.users_given ? g_strdup(options.users.c_str())
                                                  : device_root_resolve(options.users.c_str());
    if (!wsd_security_load_users(users, &error))
        return fail(error);
    dispatch_bind_services();

    std::vector<listener> listeners;
    int result = 0;
    for (const socket_address &address : options.listen)
    {
        listener opened;
        if (!listener_open(address, &opened, &error))
        {
            result = fail(error);
            break;
        }
        listeners.push_back(opened);
    }
    if (result == 0 && !server_run(listeners, options.threads, &error))
        result = fail(error);
    for (listener &each : listeners)
        listener_close(&each);
    wsd_security_clear_users();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    log_writer_install();

    wsd_options options;
    g_autoptr(GError) error = nullptr;
    if (!options_parse(argc, argv, &options, &error))
    {
        fprintf(stderr, "wsd: %s\nTry 'wsd --help'.\n", error->message);
        return exit_usage;
    }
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
