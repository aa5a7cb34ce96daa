#include "endpoint_reference.h"

#include <glib-object.h>

#include <mutex>

#include "device_operations.h"
#include "param_file.h"
#include "soap_new.h"
#include "storage_fault.h"

namespace {

// A key-file, a device path resolved under the device root.
constexpr char endpoint_reference_path[] = "/etc/ws/endpoint-reference.conf";
constexpr char reference_group[] = "Device";
constexpr char reference_key[] = "EndpointReference";
constexpr char urn_prefix[] = "urn:uuid:";

// Two first requests at once would each make a reference; one would be lost.
std::mutex making;

bool is_reference(const char *text)
{
    return text && g_str_has_prefix(text, urn_prefix) && g_uuid_string_is_valid(text + strlen(urn_prefix));
}

// A missing file, group or key: none was made yet.
bool is_absent(const GError *error)
{
    return g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND) ||
           g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_NOT_FOUND) ||
           g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_KEY_NOT_FOUND);
}

} // namespace

std::string device_endpoint_reference(GError **error)
{
    std::lock_guard<std::mutex> lock(making);
    g_autoptr(GError) read_error = nullptr;
    g_autofree gchar *stored = nullptr;
    if (param_file_get_key_value_pairs_from_group(&read_error, endpoint_reference_path, reference_group,
                                                  reference_key, G_TYPE_STRING, &stored, nullptr))
    {
        if (is_reference(stored))
            return stored;
        g_warning("the stored endpoint reference is no urn:uuid: reference; a new one replaces it");
    }
    else if (!is_absent(read_error))
    {
        g_propagate_error(error, g_steal_pointer(&read_error));
        return {};
    }
    g_autofree gchar *uuid = g_uuid_string_random();
    const std::string reference = std::string(urn_prefix) + uuid;
    if (!param_file_set_group_name_and_key_value_pairs(error, endpoint_reference_path, reference_group,
                                                       reference_key, G_TYPE_STRING, reference.c_str(), nullptr))
        return {};
    return reference;
}

int device_get_endpoint_reference(struct soap *soap, _tds__GetEndpointReference *,
                                  _tds__GetEndpointReferenceResponse *response)
{
    g_autoptr(GError) error = nullptr;
    const std::string reference = device_endpoint_reference(&error);
    if (reference.empty())
        return storage_fault(soap, error);
    response->GUID = soap_copy_text(soap, reference.c_str());
    return SOAP_OK;
}
