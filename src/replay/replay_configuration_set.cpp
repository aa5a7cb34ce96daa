// SetReplayConfiguration: validates the requested session timeout and stores
// its text exactly as sent.
#include <glib-object.h>
#include <glib.h>

#include "duration/duration.h"
#include "host/export.h"
#include "host/replay_handlers.h"
#include "host/soap_faults.h"
#include "host/wsd_host.h"
#include "param_file.h"
#include "replay/error_text.h"
#include "replay/replay_configuration_file.h"

namespace {

constexpr const char parse_failed[] = "Parsing the provided duration failed";

// Why a parsed duration is refused, or nullptr when it is accepted. The
// overflow result comes first, so -PT4294967296S is "too long", not "too short".
const char *duration_refusal(int result, gint64 seconds)
{
    switch (result) {
    case DURATION_OK:
        return seconds < 0 ? "The provided duration is too short" : nullptr;
    case DURATION_UNDETERMINED:
        return "The provided duration specifies undetermined length";
    case DURATION_OVERFLOW:
        return "The provided duration is too long";
    default:
        return parse_failed;
    }
}

} // namespace

extern "C" ZOZ_EXPORT int __trp__SetReplayConfiguration(struct soap *soap,
                                                        struct _trp__SetReplayConfiguration *request,
                                                        struct _trp__SetReplayConfigurationResponse * /*response*/)
{
    if (!wssecurity_uh_allowed_access(soap, "trp:SetReplayConfiguration")) {
        soap_fault_generic(soap, GENERIC_FAULT_ACCESS_DENIED, nullptr);
        return SOAP_FAULT;
    }

    // A request without the timeout carries no duration that could parse.
    const char *session_timeout =
        request->Configuration != nullptr ? request->Configuration->SessionTimeout : nullptr;
    if (session_timeout == nullptr) {
        soap_fault_replay_service(soap, REPLAY_FAULT_INVALID_ARGUMENT, parse_failed);
        return SOAP_FAULT;
    }

    gint64 seconds = 0;
    const int result = wsd_parse_xsd_durationl(session_timeout, &seconds);
    if (const char *refusal = duration_refusal(result, seconds)) {
        soap_fault_replay_service(soap, REPLAY_FAULT_INVALID_ARGUMENT, refusal);
        return SOAP_FAULT;
    }

    // The text as sent, not a rebuilt one: PT90S stays PT90S.
    g_autoptr(GError) error = nullptr;
    if (!param_file_set_group_name_and_key_value_pairs(&error, replay_configuration_path, replay_configuration_group,
                                                       replay_configuration_key, G_TYPE_STRING, session_timeout,
                                                       nullptr)) {
        soap_fault_generic(soap, GENERIC_FAULT_STORAGE_FAILED, error_detail(error));
        return SOAP_FAULT;
    }
    return SOAP_OK;
}
