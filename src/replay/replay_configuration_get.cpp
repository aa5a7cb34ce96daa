// GetReplayConfiguration: the stored session timeout, or the default when the
// stored text is no usable duration.
#include <glib.h>

#include "duration/duration.h"
#include "host/export.h"
#include "host/replay_handlers.h"
#include "host/soap_faults.h"
#include "host/wsd_host.h"
#include "replay/replay_configuration.h"
#include "xsoap.h"

namespace {

// Answered for a stored text that does not parse; never written to the file.
constexpr const char default_session_timeout[] = "PT30S";

} // namespace

extern "C" ZOZ_EXPORT int __trp__GetReplayConfiguration(struct soap *soap,
                                                        struct _trp__GetReplayConfiguration * /*request*/,
                                                        struct _trp__GetReplayConfigurationResponse *response)
{
    if (!wssecurity_uh_allowed_access(soap, "trp:GetReplayConfiguration")) {
        soap_fault_generic(soap, GENERIC_FAULT_ACCESS_DENIED, nullptr);
        return SOAP_FAULT;
    }

    auto *configuration =
        static_cast<struct tt__ReplayConfiguration *>(xsoap_malloc0(soap, sizeof(struct tt__ReplayConfiguration)));
    if (get_replay_configuration(soap, &configuration->SessionTimeout) != 1)
        return SOAP_FAULT; // the reader recorded the fault

    // Only the form is checked: a stored negative duration is handed back as is.
    gint64 seconds = 0;
    if (wsd_parse_xsd_durationl(configuration->SessionTimeout, &seconds) != DURATION_OK)
        configuration->SessionTimeout = xsoap_strdup(soap, default_session_timeout);

    response->Configuration = configuration;
    return SOAP_OK;
}
