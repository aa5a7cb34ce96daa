/*
 * Checks a text's length first and its characters second; either failure fills the caller's error
 * and hands it to a logger that the whole process shares.
 */
#include "device_value.h"

#include <string.h>

#include <mutex>

#include "device_information_file.h"
#include "warning_rate_limit.h"
#include "xml_text_check.h"

namespace {

// Every request for the information meets the same broken file: once a
// minute in the log is enough.
std::mutex logging;
warning_rate_limit log_limit(60 * G_USEC_PER_SEC);

void log_refusal(const GError *error)
{
    // The lock covers the limiter and the message together, as concurrent requests share the one
    // limiter and its count of held back refusals.
    std::lock_guard<std::mutex> lock(logging);
    unsigned held_back = 0;
    if (!log_limit.allow(g_get_monotonic_time(), &held_back))
        return;
    if (held_back > 0)
        g_warning("%s (and %u refusals not logged)", error->message, held_back);
    else
        g_warning("%s", error->message);
}

} // namespace

gboolean device_value_check(const char *key, const char *value, GError **error)
{
    // NULL is measured and checked as empty text.
    const gsize length = value ? strlen(value) : 0;
    if (length > device_value_limit)
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL,
                    "%s: the value of %s is longer than %" G_GSIZE_FORMAT " bytes", device_information_path, key,
                    device_value_limit);
    else if (xml_text_check_characters(value ? value : "", length) != XML_TEXT_OK)
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL,
                    "%s: the value of %s holds a character XML does not allow", device_information_path, key);
    else
        return TRUE;
    // The logger reads the message through this pointer, so callers must pass a real error
    // location, not NULL.
    log_refusal(*error);
    return FALSE;
}
