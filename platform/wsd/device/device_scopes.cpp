/*
 * Reads the "Fixed" value of the device's key-file, checks it and splits it at blanks into
 * separate scopes.
 */
#include "device_scopes.h"

#include <glib-object.h>

#include "device_information_file.h"
#include "device_value.h"
#include "param_file.h"
#include "split_blanks.h"

namespace {

constexpr char scopes_group[] = "Scopes";
constexpr char fixed_scopes_key[] = "Fixed";

} // namespace

gboolean device_scopes(std::vector<std::string> *scopes, GError **error)
{
    g_autofree gchar *fixed = nullptr;
    if (!param_file_get_key_value_pairs_from_group(error, device_information_path, scopes_group, fixed_scopes_key,
                                                   G_TYPE_STRING, &fixed, nullptr))
        return FALSE;
    if (!device_value_check(fixed_scopes_key, fixed, error))
        return FALSE;
    // Split into a local vector first, so that the caller's vector is replaced only on success and
    // keeps its content on every failure.
    std::vector<std::string> kept = split_blanks(fixed);
    if (kept.empty())
    {
        g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "The device has no scopes");
        return FALSE;
    }
    *scopes = std::move(kept);
    return TRUE;
}
