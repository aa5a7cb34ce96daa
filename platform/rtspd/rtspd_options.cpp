/*
 * Turns the command line into an rtspd_options whose incoming values are the defaults. GLib's
 * parser writes to local variables, the checks run on those, and the results are stored at the
 * end, so a number out of range does not reach the struct. The multicast range is the exception:
 * it is parsed straight into the struct, before the --recordings check.
 */
#include "rtspd_options.h"

gboolean rtspd_options_parse(int *argc, char ***argv, rtspd_options *options, GError **error)
{
    // GLib allocates the strings it parses; these locals free them on every return, so the struct
    // must take copies.
    g_autofree gchar *root = nullptr;
    g_auto(GStrv) listen = nullptr;
    g_autofree gchar *users = nullptr;
    g_autofree gchar *recordings = nullptr;
    // GLib writes a signed gint. Keeping the numbers signed until they are checked lets -1 be
    // refused, where an unsigned field would turn it into a huge count.
    gint max_connections = static_cast<gint>(options->max_connections);
    gint per_address = static_cast<gint>(options->max_connections_per_address);
    // A separate mark is needed because 0 in the struct already means a bound taken from the
    // machine, and a typed 0 must be told apart from no option at all.
    constexpr gint not_given = G_MININT;
    gint max_sessions = not_given;
    gint per_user = static_cast<gint>(options->max_sessions_per_user);
    gint idle_timeout = static_cast<gint>(options->idle_timeout);
    g_autofree gchar *multicast_range = nullptr;
    // Wider than the guint8 it ends in, so that 300 reaches the range check instead of being cut
    // to 44.
    gint multicast_ttl = options->multicast.ttl;
    // The table points at the locals above, so it cannot be static, and the empty entry at its end
    // stops the parser.
    const GOptionEntry entries[] = {
        {"root", 0, 0, G_OPTION_ARG_FILENAME, &root, "Device root: rtsp.conf, recordings and users under it", "DIR"},
        {"listen", 0, 0, G_OPTION_ARG_STRING_ARRAY, &listen,
         "Address to serve on, at rtsp.conf's port (repeatable; 0.0.0.0 or :: for all; default 127.0.0.1)", "ADDR"},
        {"users", 0, 0, G_OPTION_ARG_FILENAME, &users, "Users file (default: ROOT/etc/ws/users.conf)", "FILE"},
        {"recordings", 0, 0, G_OPTION_ARG_FILENAME, &recordings,
         "Device path of the ONVIF recordings configuration, as wsd is given it (default "
         "/etc/ws/onvif/recordings.conf)",
         "FILE"},
        {"max-connections", 0, 0, G_OPTION_ARG_INT, &max_connections, "Connections kept open at once (default 256)",
         "N"},
        {"max-connections-per-address", 0, 0, G_OPTION_ARG_INT, &per_address,
         "Connections kept open at once from one address, IPv6 from one /64 (default 32)", "N"},
        {"max-sessions", 0, 0, G_OPTION_ARG_INT, &max_sessions,
         "Sessions streamed at once; past them a new session is answered 453 (default: what this machine's CPUs "
         "carry in real time, printed at start)",
         "N"},
        {"max-sessions-per-user", 0, 0, G_OPTION_ARG_INT, &per_user,
         "Sessions one user may hold at once (default 16)", "N"},
        {"idle-timeout", 0, 0, G_OPTION_ARG_INT, &idle_timeout,
         "Seconds a connection without a session may stay silent, and a session set up and never played may last (default 30)", "SECONDS"},
        {"multicast-range", 0, 0, G_OPTION_ARG_STRING, &multicast_range,
         "IPv4 groups multicast sessions stream to, one each (default 239.255.42.1-239.255.42.254)", "FIRST-LAST"},
        {"multicast-ttl", 0, 0, G_OPTION_ARG_INT, &multicast_ttl, "TTL of multicast packets, 1 to 255 (default 1)",
         "N"},
        {},
    };
    g_autoptr(GOptionContext) context = g_option_context_new("- the device's RTSP replay server");
    g_option_context_add_main_entries(context, entries, nullptr);
    if (!g_option_context_parse(context, argc, argv, error))
        return FALSE;
    // The parser has taken its options out of argv, leaving the program name first; a count above
    // 1 means a stray word.
    if (*argc > 1)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "unexpected argument '%s'", (*argv)[1]);
        return FALSE;
    }
    if (max_connections < 1)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "--max-connections must be at least 1");
        return FALSE;
    }
    if (per_address < 1)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "--max-connections-per-address must be at least 1");
        return FALSE;
    }
    // No option passes, while an explicit 0 or a negative number is refused.
    if (max_sessions != not_given && max_sessions < 1)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "--max-sessions must be at least 1");
        return FALSE;
    }
    if (per_user < 1)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "--max-sessions-per-user must be at least 1");
        return FALSE;
    }
    if (idle_timeout < 1)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "--idle-timeout must be at least 1");
        return FALSE;
    }
    // The range also makes the later cast to guint8 lossless.
    if (multicast_ttl < 1 || multicast_ttl > 255)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "--multicast-ttl must be 1 to 255, not %d",
                    multicast_ttl);
        return FALSE;
    }
    // The TTL is stored from its own local further down, so whatever this call leaves in that
    // field is overwritten.
    if (multicast_range != nullptr && !multicast_groups_parse_range(multicast_range, &options->multicast, error))
        return FALSE;
    // An empty path is refused here too, as its first character is the terminator and not a slash.
    if (recordings != nullptr && recordings[0] != '/')
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                    "--recordings needs an absolute device path, not \"%s\"", recordings);
        return FALSE;
    }
    if (recordings != nullptr)
        options->recordings = recordings;
    // A string option that was not given is still null and leaves the struct's default in place.
    if (root != nullptr)
        options->root = root;
    // The array is null without --listen and otherwise ends in a null entry; the loop handles
    // both.
    for (gchar **address = listen; address != nullptr && *address != nullptr; address++)
        options->listen.emplace_back(*address);
    if (options->listen.empty())
        options->listen.emplace_back("127.0.0.1");
    if (users != nullptr)
        options->users = users;
    options->max_connections = static_cast<guint>(max_connections);
    options->max_connections_per_address = static_cast<guint>(per_address);
    // When not given, the struct keeps its 0 for the caller to resolve.
    if (max_sessions != not_given)
        options->max_sessions = static_cast<guint>(max_sessions);
    options->max_sessions_per_user = static_cast<guint>(per_user);
    options->idle_timeout = static_cast<guint>(idle_timeout);
    options->multicast.ttl = static_cast<guint8>(multicast_ttl);
    return TRUE;
}
