/*
 * Builds the scope list from two places: the fixed scopes in the device information file, which
 * are only read here, and the configurable ones in the device's settings, which are read and
 * replaced. Both are one text of URIs separated by blanks. Each entry records which place it came
 * from, and the list for discovery leaves that out.
 */
#include "device_scopes.h"

#include <glib-object.h>

#include <optional>

#include "device_information_file.h"
#include "device_settings.h"
#include "device_value.h"
#include "param_file.h"
#include "split_blanks.h"

namespace {

constexpr char scopes_group[] = "Scopes";
constexpr char fixed_scopes_key[] = "Fixed";
constexpr char configurable_scopes_key[] = "Configurable";

} // namespace

gboolean device_scopes_listed(std::vector<device_scope> *scopes, GError **error)
{
    g_autofree gchar *fixed = nullptr;
    if (!param_file_get_key_value_pairs_from_group(error, device_information_path, scopes_group, fixed_scopes_key,
                                                   G_TYPE_STRING, &fixed, nullptr))
        return FALSE;
    if (!device_value_check(fixed_scopes_key, fixed, error))
        return FALSE;
    std::vector<device_scope> kept;
    for (std::string &uri : split_blanks(fixed))
        kept.push_back({std::move(uri), true});
    // Tested before the configurable scopes are added, so that those cannot stand in for missing
    // fixed ones.
    if (kept.empty())
    {
        g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "The device has no scopes");
        return FALSE;
    }
    // No stored value is no error: the list is then the fixed scopes alone.
    std::optional<std::string> configurable;
    if (!device_setting_get(scopes_group, configurable_scopes_key, &configurable, error))
        return FALSE;
    if (configurable)
        for (std::string &uri : split_blanks(configurable->c_str()))
            kept.push_back({std::move(uri), false});
    *scopes = std::move(kept);
    return TRUE;
}

gboolean device_scopes(std::vector<std::string> *scopes, GError **error)
{
    std::vector<device_scope> listed;
    if (!device_scopes_listed(&listed, error))
        return FALSE;
    scopes->clear();
    for (device_scope &scope : listed)
        scopes->push_back(std::move(scope.uri));
    return TRUE;
}

// The scopes a and b are stored as "a b", and an empty list as empty text. A URI containing a
// blank would read back as two, so callers check for that first, as is_scope does.
gboolean device_scopes_set_configurable(const std::vector<std::string> &scopes, GError **error)
{
    std::string joined;
    for (const std::string &uri : scopes)
        joined += (joined.empty() ? "" : " ") + uri;
    return device_setting_set(scopes_group, configurable_scopes_key, joined, error);
}
