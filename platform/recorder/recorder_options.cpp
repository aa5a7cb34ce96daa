/*
 * Turns the command line into recorder_options. GLib parses into local variables, the values are
 * then checked, and options is written only once nothing can fail any more, so a bad command line
 * leaves the caller's defaults as they were. recorder_parse_bytes() does the same for its result
 * and reads the size with its optional unit.
 */
#include "recorder_options.h"

#include <cerrno>

namespace {

constexpr guint segment_seconds_max = 3600;

} // namespace

gboolean recorder_parse_bytes(const char *text, guint64 *bytes)
{
    // A digit is required first because g_ascii_strtoull would also accept leading spaces and a
    // sign, and would turn -1 into a huge count.
    if (text == nullptr || !g_ascii_isdigit(*text))
        return FALSE;
    char *end = nullptr;
    // Overflow is reported only through errno, so an old value must not linger.
    errno = 0;
    const guint64 count = g_ascii_strtoull(text, &end, 10);
    if (errno != 0 || end == text)
        return FALSE;
    guint shift = 0;
    switch (*end)
    {
    case '\0':
        break;
    case 'K':
        shift = 10;
        break;
    case 'M':
        shift = 20;
        break;
    case 'G':
        shift = 30;
        break;
    case 'T':
        shift = 40;
        break;
    default:
        return FALSE;
    }
    // Nothing may follow the unit: 10G passes, 10GB does not. The first test keeps end[1] from
    // being read past the terminator.
    if (*end != '\0' && end[1] != '\0')
        return FALSE;
    // Compared before shifting, since the shift would silently drop high bits. With T the limit is
    // 16777215; 16777216T would need 65 bits.
    if (count == 0 || count > (G_MAXUINT64 >> shift))
        return FALSE;
    *bytes = count << shift;
    return TRUE;
}

gboolean recorder_options_parse(int *argc, char ***argv, recorder_options *options, GError **error)
{
    g_autofree gchar *root = nullptr;
    g_autofree gchar *max_disk_usage = nullptr;
    // Starts from the default, so leaving the option out keeps it. It is signed, so that a
    // negative number can be recognised below.
    gint segment_seconds = static_cast<gint>(options->segment_seconds);
    const GOptionEntry entries[] = {
        {"root", 0, 0, G_OPTION_ARG_FILENAME, &root,
         "Device root: the jobs, receivers and recordings files and the recordings' media under it", "DIR"},
        {"segment-seconds", 0, 0, G_OPTION_ARG_INT, &segment_seconds,
         "Longest segment, in seconds; a segment ends at the first key frame past it (default 60)", "SECONDS"},
        {"max-disk-usage", 0, 0, G_OPTION_ARG_STRING, &max_disk_usage,
         "Bytes the recordings may fill (K, M, G, T: powers of 1024); past them the oldest closed segments go "
         "(default: until a tenth of the file system is left free)",
         "BYTES"},
        {},
    };
    g_autoptr(GOptionContext) context = g_option_context_new("- the device's recorder of recording jobs");
    g_option_context_add_main_entries(context, entries, nullptr);
    if (!g_option_context_parse(context, argc, argv, error))
        return FALSE;
    // GLib has taken out the options it knows; what remains after the program name is an error.
    if (*argc > 1)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "unexpected argument '%s'", (*argv)[1]);
        return FALSE;
    }
    // The lower bound is tested first, so a negative value never reaches the unsigned cast.
    if (segment_seconds < 1 || static_cast<guint>(segment_seconds) > segment_seconds_max)
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "--segment-seconds must be from 1 to %u",
                    segment_seconds_max);
        return FALSE;
    }
    if (max_disk_usage != nullptr)
    {
        guint64 bytes = 0;
        if (!recorder_parse_bytes(max_disk_usage, &bytes))
        {
            g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                        "--max-disk-usage takes a count of bytes above 0, e.g. 500M or 20G");
            return FALSE;
        }
        options->max_disk_usage = bytes;
    }
    if (root != nullptr)
        options->root = root;
    options->segment_seconds = static_cast<guint>(segment_seconds);
    return TRUE;
}
