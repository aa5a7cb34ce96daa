#include "endpoint_reference.h"

#include <errno.h>
#include <glib-object.h>
#include <glib/gstdio.h>

#include <mutex>

#include "device_operations.h"
#include "device_root.h"
#include "param_file.h"
#include "soap_new.h"

namespace {

// A key-file, a device path resolved under the device root.
constexpr char endpoint_reference_path[] = "/etc/ws/endpoint-reference.conf";
constexpr char reference_group[] = "Device";
constexpr char reference_key[] = "EndpointReference";
constexpr char urn_prefix[] = "urn:uuid:";

// Two first requests at once would each make a reference; one would be lost.
std::mutex making;
// The reference made when none could be stored: the device keeps it while it
// runs rather than change its identity on every request.
std::string made_unstored;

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

void remove_store(void)
{
    g_autofree gchar *host_path = device_root_resolve(endpoint_reference_path);
    if (g_unlink(host_path) != 0)
        g_warning("cannot remove the unusable endpoint reference file: %s", g_strerror(errno));
}

} // namespace

std::string device_endpoint_reference(void)
{
    std::lock_guard<std::mutex> lock(making);
    g_autoptr(GError) read_error = nullptr;
    g_autofree gchar *stored = nullptr;
    if (param_file_get_key_value_pairs_from_group(&read_error, endpoint_reference_path, reference_group,
                                                  reference_key, G_TYPE_STRING, &stored, nullptr))
    {
        if (is_reference(stored))
            return stored;
        if (made_unstored.empty())
            g_warning("the stored endpoint reference is no urn:uuid: reference; a new one replaces it");
    }
    else if (!is_absent(read_error) && made_unstored.empty())
    {
        g_warning("the stored endpoint reference cannot be read (%s); a new one replaces it", read_error->message);
        // A file that is no key-file cannot be written over group by group.
        // One that could not be read is left: it may read again next time.
        if (g_error_matches(read_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_PARSE))
            remove_store();
    }
    if (!made_unstored.empty())
        return made_unstored;
    g_autofree gchar *uuid = g_uuid_string_random();
    const std::string reference = std::string(urn_prefix) + uuid;
    g_autoptr(GError) write_error = nullptr;
    if (!param_file_set_group_name_and_key_value_pairs(&write_error, endpoint_reference_path, reference_group,
                                                       reference_key, G_TYPE_STRING, reference.c_str(), nullptr))
    {
        g_warning("the endpoint reference cannot be kept (%s); the device is %s until it stops",
                  write_error->message, reference.c_str());
        made_unstored = reference;
    }
    return reference;
}

int device_get_endpoint_reference(struct soap *soap, _tds__GetEndpointReference *,
                                  _tds__GetEndpointReferenceResponse *response)
{
    response->GUID = soap_copy_text(soap, device_endpoint_reference().c_str());
    return SOAP_OK;
}
