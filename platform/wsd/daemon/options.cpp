/*
 * Parses the command line in two stages: GOption stores the plain values in a raw struct, then
 * each is checked and copied into a wsd_options. The caller's options are assigned only after
 * every check has passed, so a failed parse leaves them untouched. Numeric limits are driven by
 * one table that both registers the options and checks their ranges. The help text is built from
 * the same option list as the parser, so the two agree on names and descriptions.
 */
#include "options.h"

#include <arpa/inet.h>
#include <sched.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "advertised_address.h"
#include "log_writer.h"
#include "wsd_error.h"

namespace {

// Marks a number the command line left out. It lies below every minimum in the table, so it cannot
// coincide with an accepted value.
constexpr gint not_given = G_MININT;

// Where GOption stores what it parsed, before it is checked.
struct raw_options
{
    // GOption allocates these arrays and strings and this struct owns them, so it must not be
    // copied: two destructors would free the same memory. A null array means the option was never
    // given.
    gchar **listen = nullptr;
    gchar **listen_tls = nullptr;
    gchar *tls_cert = nullptr;
    gchar *tls_key = nullptr;
    gchar *root = nullptr;
    gchar **plugins = nullptr;
    gchar *users = nullptr;
    gchar *recordings = nullptr;
    gint threads = not_given;
    gint connections = not_given;
    gint connections_per_address = not_given;
    gint idle_seconds = not_given;
    gint first_byte_seconds = not_given;
    gint head_seconds = not_given;
    gint request_seconds = not_given;
    gint body_bytes = not_given;
    gint xml_depth = not_given;
    gint tunnels = not_given;
    gint tunnel_pairing_seconds = not_given;
    gint replay_memory_mib = not_given;
    // The flags are gboolean rather than bool because GOption writes a whole gboolean through the
    // pointer it is given.
    gboolean discovery = FALSE;
    gchar *discovery_interface = nullptr;
    gboolean syslog = FALSE;
    gchar **advertise = nullptr;
    gboolean access_log = FALSE;
    gchar *log_level = nullptr;
    gchar *pid_file = nullptr;
    gchar *media_probe = nullptr;
    gboolean print_capabilities = FALSE;
    gboolean help = FALSE;

    ~raw_options()
    {
        // g_strfreev and g_free both accept null, so options that were not given need no test.
        g_strfreev(listen);
        g_strfreev(listen_tls);
        g_free(tls_cert);
        g_free(tls_key);
        g_free(root);
        g_strfreev(plugins);
        g_free(users);
        g_free(recordings);
        g_free(discovery_interface);
        g_strfreev(advertise);
        g_free(log_level);
        g_free(pid_file);
        g_free(media_probe);
    }
};

// Caps both the default thread count and the range of --threads, so the default is always a value
// the option would accept.
constexpr int max_threads = 256;

// The CPUs this process may run on: one serving thread each by default.
int usable_cpus(void)
{
    cpu_set_t usable;
    // The call can fail, for instance when the kernel's CPU mask is larger than cpu_set_t; one
    // thread is then the fallback.
    if (sched_getaffinity(0, sizeof usable, &usable) != 0)
        return 1;
    // Counts the CPUs in the affinity mask, not those in the machine: a process pinned to 4 of 64
    // gets 4, and one allowed 300 gets 256.
    return std::clamp(CPU_COUNT(&usable), 1, max_threads);
}

// A bounded integer option: its text for --help and its range.
struct number_option
{
    const char *name;
    // A pointer to member, so that one constant table can serve any raw_options: new_context uses
    // it to tell GOption where to store, take_numbers to read the value back.
    gint raw_options::*field;
    const char *description;
    gint minimum;
    gint maximum;
};

// Both ends of each range are allowed. The defaults named in the texts are only words: an option
// left out keeps what wsd_options starts with, or usable_cpus for the threads, so text and value
// must be changed together. A new row also needs its own line at the end of take_numbers, or its
// value is checked and then lost.
const number_option number_options[] = {
    {"threads", &raw_options::threads, "Worker threads per listener, 1 to 256 (default: the CPUs wsd may use)", 1,
     max_threads},
    {"max-connections", &raw_options::connections, "Open connections in all, per listener (default 512)", 1,
     65536},
    {"max-connections-per-address", &raw_options::connections_per_address,
     "Open connections from one client address (default 32)", 1, 65536},
    {"idle-timeout", &raw_options::idle_seconds,
     "Seconds a connection may go without traffic, keep-alive included (default 10)", 1, 3600},
    {"first-byte-timeout", &raw_options::first_byte_seconds,
     "Seconds a new connection may take to send its first byte, a TLS ClientHello included (default 3)", 1,
     3600},
    {"head-timeout", &raw_options::head_seconds,
     "Seconds after that (after the idle timeout on a kept-alive connection) for the whole head of a request "
     "(default 5)",
     1, 3600},
    {"request-timeout", &raw_options::request_seconds,
     "Seconds a request may take to arrive whole, from the connection's opening or the previous answer "
     "(default 30)",
     1, 3600},
    {"max-body", &raw_options::body_bytes, "Largest request body in bytes (default 65536)", 1024, 16 * 1024 * 1024},
    {"max-xml-depth", &raw_options::xml_depth, "Deepest element nesting of a request envelope (default 32)", 4,
     1024},
    {"max-tunnels", &raw_options::tunnels, "RTSP-over-HTTP tunnels open at once, over all listeners (default 64)", 1, 4096},
    {"tunnel-pairing-timeout", &raw_options::tunnel_pairing_seconds,
     "Seconds an RTSP-over-HTTP tunnel may go without its POST leg (default 10)", 1, 3600},
    {"replay-memory", &raw_options::replay_memory_mib,
     "MiB for remembering WS-Security tokens against replays, 4 to 4096 (default 32: about 800,000 tokens)", 4, 4096},
};

// The context holds pointers into raw, so raw must stay in place until parsing is done. Both
// callers declare it before the context, which is therefore destroyed first.
std::unique_ptr<GOptionContext, decltype(&g_option_context_free)> new_context(raw_options *raw)
{
    // The filename kinds keep a path's bytes as typed, while the string kinds are converted to
    // UTF-8. An array kind collects every use of its option; a single-valued one given twice keeps
    // the last value.
    std::vector<GOptionEntry> entries = {
        {"listen", 0, 0, G_OPTION_ARG_STRING_ARRAY, &raw->listen,
         "Serve HTTP on ADDR:PORT: numeric IPv4, or IPv6 in brackets ([::1]:8080); port 0 picks a free port. "
         "Repeatable; default 127.0.0.1:8080 unless --listen-tls is given",
         "ADDR:PORT"},
        {"listen-tls", 0, 0, G_OPTION_ARG_STRING_ARRAY, &raw->listen_tls,
         "Serve HTTPS (TLS 1.2 and 1.3) on ADDR:PORT. Repeatable; needs --tls-cert and --tls-key", "ADDR:PORT"},
        {"tls-cert", 0, 0, G_OPTION_ARG_FILENAME, &raw->tls_cert, "Certificate (chain) of the TLS listeners, PEM",
         "FILE"},
        {"tls-key", 0, 0, G_OPTION_ARG_FILENAME, &raw->tls_key, "Private key of the TLS listeners, PEM", "FILE"},
        {"root", 0, 0, G_OPTION_ARG_FILENAME, &raw->root,
         "Device root: every absolute configuration path is resolved under it (default /)", "DIR"},
        {"plugin", 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &raw->plugins, "Load the service plug-in PATH. Repeatable",
         "PATH"},
        {"users", 0, 0, G_OPTION_ARG_FILENAME, &raw->users,
         "Users file (mode 0600), a path on this machine (default /etc/ws/users.conf under the root)", "FILE"},
        {"recordings", 0, 0, G_OPTION_ARG_FILENAME, &raw->recordings,
         "Device path of the ONVIF recordings configuration (default /etc/ws/onvif/recordings.conf)", "FILE"},
    };
    // The names and descriptions are not copied by GOption, which is fine for literals and for
    // this static table.
    for (const number_option &option : number_options)
        entries.push_back({option.name, 0, 0, G_OPTION_ARG_INT, &(raw->*option.field), option.description, "N"});
    entries.push_back({"discovery", 0, 0, G_OPTION_ARG_NONE, &raw->discovery,
                       "Announce the device and answer WS-Discovery probes (UDP 239.255.255.250:3702); off "
                       "by default",
                       nullptr});
    entries.push_back({"discovery-interface", 0, 0, G_OPTION_ARG_STRING, &raw->discovery_interface,
                       "IPv4 address of the interface to discover on (default: the system's choice)", "ADDR"});
    entries.push_back({"syslog", 0, 0, G_OPTION_ARG_NONE, &raw->syslog,
                       "Log to syslog (facility daemon, ident wsd) instead of stderr", nullptr});
    entries.push_back({"advertise", 0, 0, G_OPTION_ARG_STRING_ARRAY, &raw->advertise,
                       "Announce the listeners at URL (http(s)://HOST[:PORT]) in XAddrs, replay URIs and "
                       "discovery, for NAT, port-forwards and containers: once for all listeners, or once per "
                       "listener in order (--listen ones first)",
                       "URL"});
    entries.push_back({"access-log", 0, 0, G_OPTION_ARG_NONE, &raw->access_log,
                       "Log a line per answered request: client, user, authentication, operation, status, "
                       "fault, time (never a secret)",
                       nullptr});
    entries.push_back({"log-level", 0, 0, G_OPTION_ARG_STRING, &raw->log_level,
                       "Least severe messages logged: error, critical, warning, message (default), info, debug",
                       "LEVEL"});
    entries.push_back({"pid-file", 0, 0, G_OPTION_ARG_FILENAME, &raw->pid_file,
                       "Write the daemon's process id to FILE while it serves (for reloads by tools)", "FILE"});
    entries.push_back({"media-probe", 0, 0, G_OPTION_ARG_FILENAME, &raw->media_probe,
                       "The program that learns the recordings' media facts (default the media_probe built "
                       "with wsd)",
                       "FILE"});
    entries.push_back({"print-capabilities", 0, 0, G_OPTION_ARG_NONE, &raw->print_capabilities,
                       "Load the plug-ins, print each service's namespace and serialised capabilities, and exit",
                       nullptr});
    entries.push_back({"help", 'h', 0, G_OPTION_ARG_NONE, &raw->help, "Show this help and exit", nullptr});
    // GOption finds the end of the list by an entry with a null name, so this one must stay last.
    entries.push_back({nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr});
    std::unique_ptr<GOptionContext, decltype(&g_option_context_free)> context(
        g_option_context_new("- ONVIF web-services host"), g_option_context_free);
    // Help is printed by the caller so that parsing never exits the process.
    g_option_context_set_help_enabled(context.get(), FALSE);
    // GOption copies the entries themselves, so the local vector may go away when this function
    // returns.
    g_option_context_add_main_entries(context.get(), entries.data(), nullptr);
    return context;
}

// Returns FALSE in every case, so that a check can report and leave in one return statement. The
// message is taken literally, with no format processing.
gboolean fail(GError **error, const char *message)
{
    g_set_error_literal(error, WSD_ERROR, WSD_ERROR_INVALID_OPTION, message);
    return FALSE;
}

template <typename... values> gboolean fail(GError **error, const char *format, values... arguments)
{
    // The finished text goes to the literal overload, which wins over this template when there are
    // no further arguments. A percent sign the user typed is thus not read as a format a second
    // time.
    g_autofree gchar *message = g_strdup_printf(format, arguments...);
    return fail(error, message);
}

gboolean parse_addresses(gchar **texts, std::vector<socket_address> *out, GError **error)
{
    // A null array counts as empty. On a bad address the ones before it are already in out, which
    // does no harm because options_parse drops its partial result.
    for (gchar **text = texts; text && *text; text++)
    {
        socket_address address;
        if (!socket_address_parse(*text, &address, error))
            return FALSE;
        out->push_back(address);
    }
    return TRUE;
}

gboolean take_file(const char *option, const gchar *raw, std::string *out, GError **error)
{
    // An option that was left out keeps the default in out, whereas an empty value, as in
    // "--tls-cert=", is an error.
    if (!raw)
        return TRUE;
    if (!*raw)
        return fail(error, "--%s needs a file", option);
    *out = raw;
    return TRUE;
}

// The advertised URLs, each checked: one for all listeners or one per listener.
gboolean take_advertised(gchar **texts, size_t listeners, std::vector<std::string> *out, GError **error)
{
    for (gchar **text = texts; text && *text; text++)
    {
        std::string url;
        if (!advertised_url_parse(*text, &url, error))
            return FALSE;
        out->push_back(url);
    }
    // With two --listen and one --listen-tls there are three listeners, so one URL or three are
    // accepted and two are refused. No URL at all passes as well.
    if (out->size() > 1 && out->size() != listeners)
        return fail(error, "--advertise is given %zu times for %zu listeners: give it once for all or once per listener",
                    out->size(), listeners);
    return TRUE;
}

// The limits given, each checked against its range.
gboolean take_numbers(const raw_options &raw, wsd_options *parsed, GError **error)
{
    // All ranges are checked before anything is copied. Every minimum is positive, so the
    // conversions below never see a negative number that would wrap in an unsigned field.
    for (const number_option &option : number_options)
    {
        const gint value = raw.*option.field;
        if (value != not_given && (value < option.minimum || value > option.maximum))
            return fail(error, "--%s must be from %d to %d, not %d", option.name, option.minimum, option.maximum,
                        value);
    }
    // Takes its target type from the field, so fields of different integer types share one helper.
    // An option not given leaves the field alone, which is how defaults survive.
    auto given = [](gint value, auto *field) {
        if (value != not_given)
            *field = static_cast<std::remove_pointer_t<decltype(field)>>(value);
    };
    given(raw.threads, &parsed->threads);
    given(raw.connections, &parsed->limits.connections);
    given(raw.connections_per_address, &parsed->limits.connections_per_address);
    given(raw.idle_seconds, &parsed->limits.idle_seconds);
    given(raw.first_byte_seconds, &parsed->limits.first_byte_seconds);
    given(raw.head_seconds, &parsed->limits.head_seconds);
    given(raw.request_seconds, &parsed->limits.request_seconds);
    given(raw.body_bytes, &parsed->limits.body_bytes);
    given(raw.xml_depth, &parsed->limits.xml_depth);
    given(raw.tunnels, &parsed->limits.tunnels);
    given(raw.tunnel_pairing_seconds, &parsed->limits.tunnel_pairing_seconds);
    given(raw.replay_memory_mib, &parsed->replay_memory_mib);
    return TRUE;
}

} // namespace

gboolean options_parse(int argc, char **argv, wsd_options *options, GError **error)
{
    raw_options raw;
    auto context = new_context(&raw);
    // GOption removes the options it recognises from the array and frees them, so it works on a
    // copy and argv stays whole. The extra zeroed slot is the terminating null.
    g_auto(GStrv) args = g_new0(gchar *, argc + 1);
    for (int i = 0; i < argc; i++)
        args[i] = g_strdup(argv[i]);
    // Unknown options and values that are not numbers fail here with GOption's own errors; the
    // checks further down that go through fail use WSD_ERROR.
    if (!g_option_context_parse_strv(context.get(), &args, error))
        return FALSE;
    // Only the program name should remain after parsing, so whatever follows it is an argument no
    // option claimed.
    if (args[0] && args[1])
        return fail(error, "unexpected argument \"%s\"", args[1]);

    // Results gather in this local and are moved to the caller's struct in the last step.
    wsd_options parsed;
    // Set before take_numbers runs, which overwrites it when --threads was given.
    parsed.threads = usable_cpus();
    // These two are only recorded. The checks below still run, so --help beside an out-of-range
    // number ends in an error.
    parsed.help = raw.help;
    parsed.print_capabilities = raw.print_capabilities;
    if (!parse_addresses(raw.listen, &parsed.listen, error) ||
        !parse_addresses(raw.listen_tls, &parsed.listen_tls, error))
        return FALSE;
    // The default applies only when neither kind of listener was asked for: --listen-tls alone
    // opens no plain HTTP port.
    if (parsed.listen.empty() && parsed.listen_tls.empty())
    {
        socket_address address;
        socket_address_parse("127.0.0.1:8080", &address, nullptr);
        parsed.listen.push_back(address);
    }
    if (!take_file("tls-cert", raw.tls_cert, &parsed.tls_cert, error) ||
        !take_file("tls-key", raw.tls_key, &parsed.tls_key, error))
        return FALSE;
    // Certificate and key are required together with a TLS listener, and the next check refuses
    // either of them without one, so a forgotten --listen-tls is reported rather than ignored.
    if (!parsed.listen_tls.empty() && (parsed.tls_cert.empty() || parsed.tls_key.empty()))
        return fail(error, "--listen-tls needs --tls-cert and --tls-key");
    if (parsed.listen_tls.empty() && (!parsed.tls_cert.empty() || !parsed.tls_key.empty()))
        return fail(error, "--tls-cert and --tls-key serve only --listen-tls");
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
        // By the option's help, a given file is a path on this machine while the default lies
        // under the root. The flag keeps the two apart even when the texts are equal.
        parsed.users_given = true;
    }
    if (raw.recordings)
    {
        // The parameter-file library resolves it under the root: it must be absolute.
        if (raw.recordings[0] != '/')
            return fail(error, "--recordings needs an absolute device path, not \"%s\"", raw.recordings);
        parsed.recordings = raw.recordings;
    }
    parsed.discovery = raw.discovery;
    if (raw.discovery_interface)
    {
        // Refused rather than ignored, so that nobody believes discovery is on because an
        // interface was named.
        if (!raw.discovery)
            return fail(error, "--discovery-interface serves only --discovery");
        // inet_pton returns 1 only for a dotted IPv4 address, so an interface name such as "eth0"
        // is refused. The address is stored in network byte order.
        if (inet_pton(AF_INET, raw.discovery_interface, &parsed.discovery_interface) != 1)
            return fail(error, "--discovery-interface needs a numeric IPv4 address, not \"%s\"",
                        raw.discovery_interface);
    }
    parsed.syslog = raw.syslog;
    // Must come after the default listener has been added, because the count includes it: with no
    // listen option at all there is one listener, so two URLs are refused.
    if (!take_advertised(raw.advertise, parsed.listen.size() + parsed.listen_tls.size(), &parsed.advertise, error))
        return FALSE;
    parsed.access_log = raw.access_log;
    // Without --log-level the parser is not called and the field keeps its initial level.
    if (raw.log_level && !log_level_parse(raw.log_level, &parsed.log_level))
        return fail(error, "--log-level must be error, critical, warning, message, info or debug, not \"%s\"",
                    raw.log_level);
    if (!take_file("pid-file", raw.pid_file, &parsed.pid_file, error) ||
        !take_file("media-probe", raw.media_probe, &parsed.media_probe, error))
        return FALSE;
    if (!take_numbers(raw, &parsed, error))
        return FALSE;
    *options = std::move(parsed);
    return TRUE;
}

std::string options_help(void)
{
    // Nothing is parsed into this one; it exists because the option entries need fields to point
    // at.
    raw_options raw;
    auto context = new_context(&raw);
    g_autofree gchar *text = g_option_context_get_help(context.get(), TRUE, nullptr);
    // The return value is a std::string copied from text before g_autofree releases it.
    return text;
}
