/*
 * Turns the command line into a checked wsd_options, and makes the help text from the same table
 * of entries. GOption writes into a raw_options; options_parse then checks the values and copies
 * them into a local result, and the caller's options change only when all checks have passed. The
 * first value refused ends the parse with an error. An option not given keeps the default that
 * wsd_options has, except that an empty listen list gets one loopback address.
 */
#include "options.h"

#include <memory>

#include "wsd_error.h"

namespace {

// Where GOption stores what it parsed, before it is checked.
struct raw_options
{
    gchar **listen = nullptr;
    gchar *root = nullptr;
    gchar **plugins = nullptr;
    gchar *users = nullptr;
    gchar *recordings = nullptr;
    gint threads = G_MININT; // not given
    gboolean print_capabilities = FALSE;
    gboolean help = FALSE;

    // GOption allocates the strings and arrays it stores, so they are freed here on every way out;
    // those not given are null, which both free calls accept.
    ~raw_options()
    {
        g_strfreev(listen);
        g_free(root);
        g_strfreev(plugins);
        g_free(users);
        g_free(recordings);
    }
};

constexpr int max_threads = 256;

// The entries point into raw, so raw must outlive the context: callers declare it first, and it is
// destroyed last.
std::unique_ptr<GOptionContext, decltype(&g_option_context_free)> new_context(raw_options *raw)
{
    const GOptionEntry entries[] = {
        {"listen", 0, 0, G_OPTION_ARG_STRING_ARRAY, &raw->listen,
         "Serve on ADDR:PORT: numeric IPv4, or IPv6 in brackets ([::1]:8080); port 0 picks a free port. "
         "Repeatable; default 127.0.0.1:8080",
         "ADDR:PORT"},
        {"root", 0, 0, G_OPTION_ARG_FILENAME, &raw->root,
         "Device root: every absolute configuration path is resolved under it (default /)", "DIR"},
        {"plugin", 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &raw->plugins, "Load the service plug-in PATH. Repeatable",
         "PATH"},
        {"users", 0, 0, G_OPTION_ARG_FILENAME, &raw->users,
         "Users file (mode 0600), a path on this machine (default /etc/ws/users.conf under the root)", "FILE"},
        {"recordings", 0, 0, G_OPTION_ARG_FILENAME, &raw->recordings,
         "Device path of the ONVIF recordings configuration (default /etc/ws/onvif/recordings.conf)", "FILE"},
        {"threads", 0, 0, G_OPTION_ARG_INT, &raw->threads, "Number of worker threads, 1 to 256 (default 4)", "N"},
        {"print-capabilities", 0, 0, G_OPTION_ARG_NONE, &raw->print_capabilities,
         "Load the plug-ins, print each service's namespace and serialised capabilities, and exit", nullptr},
        {"help", 'h', 0, G_OPTION_ARG_NONE, &raw->help, "Show this help and exit", nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
    std::unique_ptr<GOptionContext, decltype(&g_option_context_free)> context(
        g_option_context_new("- ONVIF web-services host"), g_option_context_free);
    // Help is printed by the caller so that parsing never exits the process.
    g_option_context_set_help_enabled(context.get(), FALSE);
    // GLib copies the entries into the context's main group, so the local array may end with this
    // function.
    g_option_context_add_main_entries(context.get(), entries, nullptr);
    return context;
}

gboolean fail(GError **error, const char *message)
{
    g_set_error_literal(error, WSD_ERROR, WSD_ERROR_INVALID_OPTION, message);
    return FALSE;
}

// For messages with arguments. A call without them picks the plain overload above, since a
// non-template is preferred; that also keeps the inner call from recursing, and a percent sign in
// the user's text is not formatted a second time.
template <typename... values> gboolean fail(GError **error, const char *format, values... arguments)
{
    g_autofree gchar *message = g_strdup_printf(format, arguments...);
    return fail(error, message);
}

} // namespace

gboolean options_parse(int argc, char **argv, wsd_options *options, GError **error)
{
    raw_options raw;
    auto context = new_context(&raw);
    // Parsing removes what it recognises from this copy and leaves argv alone; the extra slot is
    // the null that ends the list.
    g_auto(GStrv) args = g_new0(gchar *, argc + 1);
    for (int i = 0; i < argc; i++)
        args[i] = g_strdup(argv[i]);
    if (!g_option_context_parse_strv(context.get(), &args, error))
        return FALSE;
    // args[0] is the program name, so whatever still follows it was taken by no option.
    if (args[0] && args[1])
        return fail(error, "unexpected argument \"%s\"", args[1]);

    wsd_options parsed;
    parsed.help = raw.help;
    parsed.print_capabilities = raw.print_capabilities;
    // Null when --listen was not given. The order is kept, since advertised URLs are paired with
    // listeners by position.
    for (gchar **text = raw.listen; text && *text; text++)
    {
        socket_address address;
        if (!socket_address_parse(*text, &address, error))
            return FALSE;
        parsed.listen.push_back(address);
    }
    if (parsed.listen.empty())
    {
        socket_address address;
        socket_address_parse("127.0.0.1:8080", &address, nullptr);
        parsed.listen.push_back(address);
    }
    if (raw.root)
    {
        if (!*raw.root)
            return fail(error, "--root needs a directory");
        parsed.root = raw.root;
    }
    for (gchar **path = raw.plugins; path && *path; path++)
    {
        if (!**path)
            return fail(error, "--plugin needs a path");
        parsed.plugins.emplace_back(*path);
    }
    if (raw.users)
    {
        if (!*raw.users)
            return fail(error, "--users needs a file");
        parsed.users = raw.users;
        // serve in main.cpp takes a given path as it is, but resolves the default under the device
        // root.
        parsed.users_given = true;
    }
    if (raw.recordings)
    {
        // The parameter-file library resolves it under the root: it must be absolute.
        if (raw.recordings[0] != '/')
            return fail(error, "--recordings needs an absolute device path, not \"%s\"", raw.recordings);
        parsed.recordings = raw.recordings;
    }
    if (raw.threads != G_MININT)
    {
        if (raw.threads < 1 || raw.threads > max_threads)
            return fail(error, "--threads must be from 1 to %d, not %d", max_threads, raw.threads);
        parsed.threads = raw.threads;
    }
    *options = std::move(parsed);
    return TRUE;
}

std::string options_help(void)
{
    raw_options raw;
    auto context = new_context(&raw);
    g_autofree gchar *text = g_option_context_get_help(context.get(), TRUE, nullptr);
    // The text is copied into the returned string before g_autofree releases it.
    return text;
}
