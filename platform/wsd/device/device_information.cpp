// GetDeviceInformation and GetScopes: what the device says of itself, kept in
// a key-file of the device root.
#include <glib-object.h>

#include <string>
#include <vector>

#include "device_information_file.h"
#include "device_operations.h"
#include "device_scopes.h"
#include "device_value.h"
#include "param_file.h"
#include "soap_new.h"
#include "storage_fault.h"

namespace {

constexpr char information_group[] = "DeviceInformation";

} // namespace

// Answers all five texts or a fault: nothing goes into the response until each value has passed
// its check.
int device_get_device_information(struct soap *soap, _tds__GetDeviceInformation *,
                                  _tds__GetDeviceInformationResponse *response)
{
    g_autoptr(GError) error = nullptr;
    // Freed on each way out of the function, so the response must be given copies and not these
    // pointers.
    g_autofree gchar *manufacturer = nullptr;
    g_autofree gchar *model = nullptr;
    g_autofree gchar *firmware_version = nullptr;
    g_autofree gchar *serial_number = nullptr;
    g_autofree gchar *hardware_id = nullptr;
    // The arguments after the group come in threes, key, type and address, and the closing nullptr
    // ends the list. A new key needs all three.
    if (!param_file_get_key_value_pairs_from_group(
            &error, device_information_path, information_group, "Manufacturer", G_TYPE_STRING, &manufacturer,
            "Model", G_TYPE_STRING, &model, "FirmwareVersion", G_TYPE_STRING, &firmware_version, "SerialNumber",
            G_TYPE_STRING, &serial_number, "HardwareId", G_TYPE_STRING, &hardware_id, nullptr))
        return storage_fault(soap, error);
    // Pairs each value with its key, so that one loop can check them and hand over the name as
    // well. A value added above has to be added here too, or it goes out unchecked.
    const struct
    {
        const char *key;
        const char *value;
    } values[] = {{"Manufacturer", manufacturer},
                  {"Model", model},
                  {"FirmwareVersion", firmware_version},
                  {"SerialNumber", serial_number},
                  {"HardwareId", hardware_id}};
    for (const auto &each : values)
        if (!device_value_check(each.key, each.value, &error))
            return storage_fault(soap, error);
    response->Manufacturer = soap_copy_text(soap, manufacturer);
    response->Model = soap_copy_text(soap, model);
    response->FirmwareVersion = soap_copy_text(soap, firmware_version);
    response->SerialNumber = soap_copy_text(soap, serial_number);
    response->HardwareId = soap_copy_text(soap, hardware_id);
    return SOAP_OK;
}

// Keeps the order of device_scopes_listed, so the fixed scopes come before the configurable ones.
int device_get_scopes(struct soap *soap, _tds__GetScopes *, _tds__GetScopesResponse *response)
{
    g_autoptr(GError) error = nullptr;
    std::vector<device_scope> kept;
    if (!device_scopes_listed(&kept, &error))
        return storage_fault(soap, error);
    // There is at least one element, because device_scopes_listed fails when the device has no
    // fixed scope.
    auto *scopes = soap_new_zeroed<tt__Scope>(soap, kept.size());
    for (size_t i = 0; i < kept.size(); i++)
    {
        // Tells a client which scopes it may remove: RemoveScopes answers a fault for a fixed one.
        scopes[i].ScopeDef = kept[i].fixed ? tt__ScopeDefinition__Fixed : tt__ScopeDefinition__Configurable;
        scopes[i].ScopeItem = soap_copy_text(soap, kept[i].uri.c_str());
    }
    response->__sizeScopes = static_cast<int>(kept.size());
    response->Scopes = scopes;
    return SOAP_OK;
}
