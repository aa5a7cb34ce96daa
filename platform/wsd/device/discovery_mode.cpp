// GetDiscoveryMode and SetDiscoveryMode. A NonDiscoverable device sends no
// Hello and answers no Probe or Resolve; discovery reads the mode on start
// and after each change.
#include "discovery_mode.h"

#include <optional>
#include <string>

#include "device_operations.h"
#include "device_settings.h"
#include "host_faults.h"
#include "storage_fault.h"

namespace {

// Group and key are what is stored on disk: after renaming either, a mode stored earlier would
// count as absent and the device as Discoverable.
constexpr char discovery_group[] = "Discovery";
constexpr char mode_key[] = "Mode";
constexpr char discoverable_name[] = "Discoverable";
constexpr char non_discoverable_name[] = "NonDiscoverable";

} // namespace

// Writes *discoverable only when it returns TRUE; on FALSE the caller's value is untouched and
// must not be relied on.
gboolean device_discoverable(bool *discoverable, GError **error)
{
    std::optional<std::string> mode;
    if (!device_setting_get(discovery_group, mode_key, &mode, error))
        return FALSE;
    // The comparison is exact, so "discoverable" in lower case is an error rather than a guess at
    // the mode.
    if (mode && *mode != discoverable_name && *mode != non_discoverable_name)
    {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "%s: %s is neither %s nor %s", device_settings_path,
                    mode_key, discoverable_name, non_discoverable_name);
        return FALSE;
    }
    *discoverable = !mode || *mode == discoverable_name;
    return TRUE;
}

int device_get_discovery_mode(struct soap *soap, _tds__GetDiscoveryMode *, _tds__GetDiscoveryModeResponse *response)
{
    g_autoptr(GError) error = nullptr;
    bool discoverable = true;
    if (!device_discoverable(&discoverable, &error))
        return storage_fault(soap, error);
    response->DiscoveryMode = discoverable ? tt__DiscoveryMode__Discoverable : tt__DiscoveryMode__NonDiscoverable;
    return SOAP_OK;
}

int device_set_discovery_mode(struct soap *soap, _tds__SetDiscoveryMode *request, _tds__SetDiscoveryModeResponse *)
{
    if (request->DiscoveryMode == nullptr)
        return soap_fault_invalid_argument(soap, "No DiscoveryMode given.");
    // Any value other than Discoverable is stored as NonDiscoverable, so only the two names that
    // device_discoverable accepts reach the file.
    const bool discoverable = *request->DiscoveryMode == tt__DiscoveryMode__Discoverable;
    g_autoptr(GError) error = nullptr;
    if (!device_setting_set(discovery_group, mode_key, discoverable ? discoverable_name : non_discoverable_name,
                            &error))
        return storage_fault(soap, error);
    // Comes after the store, because discovery reads the mode again when told; a failed store
    // returns earlier and announces nothing. The call runs in this thread, before the client gets
    // its answer, and is made even when the mode is the same as before.
    device_settings_announced_changed();
    return SOAP_OK;
}
