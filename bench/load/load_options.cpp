/*
 * Fills load_options from text through one table, whose rows tie a variable and an option to the
 * member they set. load_options_parse() applies the environment first and the command line second,
 * so the later one wins, and both go through apply() and thus the same range checks. The first bad
 * value ends the parse with error set; figures applied before it stay changed.
 */
#include "load_options.h"

#include <stdlib.h>

namespace {

// A figure given as text (from the environment or argv) must be a whole,
// finite, positive number within bounds: a run must stay bounded.
bool parse_seconds(const char *name, const char *text, double *value, GError **error)
{
    char *end = nullptr;
    const double parsed = g_ascii_strtod(text, &end);
    // An empty or non-numeric text leaves end at text, and "2s" leaves it at the "s". The range is
    // written as a negated test because NaN fails every comparison: "parsed <= 0 || parsed > 3600"
    // would let it through.
    if (end == text || *end != '\0' || !(parsed > 0.0 && parsed <= 3600.0))
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "%s: expected seconds in (0, 3600], got '%s'",
                    name, text);
        return false;
    }
    *value = parsed;
    return true;
}

bool parse_count(const char *name, const char *text, gint64 *value, GError **error)
{
    guint64 parsed = 0;
    // Takes digits alone, so a sign, a space or "1e6" is refused, as is 0.
    if (!g_ascii_string_to_unsigned(text, 10, 1, 100000000, &parsed, nullptr))
    {
        g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "%s: expected a count in [1, 100000000], got '%s'",
                    name, text);
        return false;
    }
    *value = static_cast<gint64>(parsed);
    return true;
}

// One figure: its variable, its option and what it sets.
struct setting
{
    const char *variable;
    const char *option;
    const char *description;
    // Exactly one of these two is set in a row; apply() chooses the parser by it.
    double load_options::*seconds;
    gint64 load_options::*count;
};

// The figure in parentheses repeats the member's default in load_options, so the two have to
// change together.
constexpr setting settings[] = {
    {"ZOZ_LOAD_SECONDS", "seconds", "length of each throughput case (2)", &load_options::case_seconds, nullptr},
    {"ZOZ_LOAD_REQUESTS", "requests", "most answers of a throughput case (1000000)", nullptr,
     &load_options::case_requests},
    {"ZOZ_LOAD_MEMORY_REQUESTS", "memory-requests", "mixed requests per memory phase (100000)", nullptr,
     &load_options::memory_requests},
    {"ZOZ_LOAD_MEMORY_SECONDS", "memory-seconds", "bound of each memory phase (120)",
     &load_options::memory_phase_seconds, nullptr},
    {"ZOZ_LOAD_NEW_CLIENT_SECONDS", "new-client-seconds", "length of each new-client case (1)",
     &load_options::new_client_seconds, nullptr},
    {"ZOZ_LOAD_NEW_CLIENT_REQUESTS", "new-client-requests", "most new clients per case (5000)", nullptr,
     &load_options::new_client_requests},
};

bool apply(const setting &figure, const char *name, const char *text, load_options *options, GError **error)
{
    return figure.seconds != nullptr ? parse_seconds(name, text, &(options->*figure.seconds), error)
                                     : parse_count(name, text, &(options->*figure.count), error);
}

} // namespace

bool load_options_parse(load_options *options, int *argc, char ***argv, GError **error)
{
    for (const setting &figure : settings)
    {
        const char *text = g_getenv(figure.variable);
        // A variable set to an empty string is not the same as an unset one: it reaches the parser
        // and is refused.
        if (text != nullptr && !apply(figure, figure.variable, text, options, error))
            return false;
    }

    // Taken as text, then checked like the environment's.
    constexpr size_t count = G_N_ELEMENTS(settings);
    // texts[i] receives the option of settings[i]; it stays null when the option was not given,
    // which keeps the value from the environment.
    gchar *texts[count] = {};
    g_autofree gchar *json = nullptr;
    // One entry for each setting, one for json, and a last one left zeroed, which GLib needs to
    // find the end of the array.
    GOptionEntry entries[count + 2] = {};
    for (size_t i = 0; i < count; i++)
        entries[i] = {settings[i].option, 0,           0, G_OPTION_ARG_STRING, &texts[i], settings[i].description,
                      settings[i].seconds ? "S" : "N"};
    entries[count] = {"json", 0, 0, G_OPTION_ARG_FILENAME, &json, "write the report as JSON to FILE", "FILE"};
    g_autoptr(GOptionContext) context = g_option_context_new("- load the daemon and a bare gSOAP server");
    g_option_context_add_main_entries(context, entries, nullptr);
    bool parsed = g_option_context_parse(context, argc, argv, error);
    // Stops at the first bad value, since a GError that is already set must not be set again.
    for (size_t i = 0; parsed && i < count; i++)
        if (texts[i] != nullptr)
            parsed = apply(settings[i], settings[i].option, texts[i], options, error);
    // GLib allocated these strings for the caller. They are freed on failure too, and g_free
    // accepts the null ones.
    for (gchar *text : texts)
        g_free(text);
    if (parsed && json != nullptr)
        options->json_path = json;
    return parsed;
}
