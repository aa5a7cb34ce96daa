// The session-timeout reader shared by GetReplayConfiguration and GetReplayUri.
#include "replay/replay_configuration.h"

#include <glib-object.h>
#include <glib.h>

#include "host/export.h"
#include "host/soap_faults.h"
#include "param_file.h"
#include "replay/error_text.h"
#include "replay/replay_configuration_file.h"
#include "xsoap.h"

extern "C" ZOZ_EXPORT int get_replay_configuration(struct soap *soap, char **session_timeout)
{
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *value = nullptr;

    const gboolean read = param_file_get_key_value_pairs_from_group(
        &error, replay_configuration_path, replay_configuration_group, replay_configuration_key, G_TYPE_STRING,
        &value, nullptr);
    if (read && value != nullptr) {
        *session_timeout = xsoap_strdup(soap, value);
        return 1;
    }

    // A success without a value leaves no error record behind: no detail then.
    soap_fault_generic(soap, GENERIC_FAULT_STORAGE_FAILED, read ? nullptr : error_detail(error));
    return 0;
}
