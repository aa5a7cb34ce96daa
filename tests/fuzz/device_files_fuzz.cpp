// Any file as each of the device's own files: the users file, the device
// information file and the endpoint reference. None of their readers crashes
// or hangs; what they take is what the daemon may send (short XML text), and
// the endpoint reference is always a urn:uuid: one that holds still.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <glib.h>

#include "device_operations.h"
#include "device_scopes.h"
#include "device_value.h"
#include "endpoint_reference.h"
#include "fuzz_root.h"
#include "security.h"
#include "soap_context_ptr.h"
#include "xml_text_check.h"

namespace {

constexpr const char *users_path = "/etc/ws/users.conf";
constexpr const char *information_path = "/etc/ws/device.conf";
constexpr const char *reference_path = "/etc/ws/endpoint-reference.conf";

// What the device says must be text a client can read, and short.
void check_sendable(const char *value)
{
    if (!value)
        return;
    const size_t length = strlen(value);
    if (length > device_value_limit || xml_text_check_characters(value, length) != XML_TEXT_OK)
        abort();
}

void check_users(const std::string &root, const uint8_t *data, size_t size)
{
    fuzz_root_write(users_path, data, size);
    if (chmod((root + users_path).c_str(), 0600) != 0)
        abort();
    g_autoptr(GError) error = nullptr;
    const std::string host_path = root + users_path;
    if (!wsd_security_load_users(host_path.c_str(), &error) && (!error || !error->message[0]))
        abort();
}

void check_information(const uint8_t *data, size_t size)
{
    fuzz_root_write(information_path, data, size);
    std::vector<std::string> scopes;
    g_autoptr(GError) error = nullptr;
    if (device_scopes(&scopes, &error))
        for (const std::string &scope : scopes)
            if (scope.empty() || scope.find_first_of(" \t\r\n") != std::string::npos)
                abort();
    soap_context_ptr soap(soap_new());
    _tds__GetDeviceInformationResponse response;
    if (device_get_device_information(soap.get(), nullptr, &response) == SOAP_OK)
        for (const char *value : {response.Manufacturer, response.Model, response.FirmwareVersion,
                                  response.SerialNumber, response.HardwareId})
            check_sendable(value);
    soap_destroy(soap.get());
    soap_end(soap.get());
}

bool is_reference(const std::string &text)
{
    return g_str_has_prefix(text.c_str(), "urn:uuid:") && g_uuid_string_is_valid(text.c_str() + 9);
}

void check_reference(const uint8_t *data, size_t size)
{
    fuzz_root_write(reference_path, data, size);
    const std::string first = device_endpoint_reference();
    if (!is_reference(first) || device_endpoint_reference() != first)
        abort();
}

const std::string *root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    root = &fuzz_root_make("device-files-fuzz", "/etc/ws");
    // Each input draws warnings (unusable files); they are expected.
    g_log_set_writer_func([](GLogLevelFlags, const GLogField *, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
                          nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check_users(*root, data, size);
    check_information(data, size);
    check_reference(data, size);
    return 0;
}
