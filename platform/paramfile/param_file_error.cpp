/*
 * Defines the quark of the library's error domain and the helper that words write failures.
 */
#include "param_file.h"
#include "write_error.h"

G_DEFINE_QUARK(param-file-error-quark, param_file_error)

gboolean write_error_set(GError **error, const gchar *device_path, const gchar *reason, int error_number)
{
    // With error_number 0 the message ends after reason.
    g_set_error(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_WRITE, "Could not write %s: %s%s%s", device_path, reason,
                error_number != 0 ? ": " : "", error_number != 0 ? g_strerror(error_number) : "");
    return FALSE;
}
