/*
 * Translates between the receiver messages of the SOAP interface and the plain values of the
 * receivers library, in both directions, and turns the library's errors into SOAP faults. A change
 * goes in through receiver_request_from, which records its own fault when a member is missing,
 * then to the library; what the library stores comes back out through receiver_answer_new. The
 * functions share no state beyond the soap context passed to them, which holds the answers and the
 * recorded fault.
 */
#include "receiver_answers.h"

#include "host_faults.h"
#include "soap_new.h"
#include "storage_fault.h"

namespace {

int bad_configuration(struct soap *soap, const char *reason)
{
    return soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:BadConfiguration", reason);
}

} // namespace

// On false the fault is already recorded, so the caller has only to return SOAP_FAULT. The request
// is written to only once the members it is read from are known to be there.
bool receiver_request_from(struct soap *soap, const tt__ReceiverConfiguration *configuration,
                           receiver_request *request)
{
    const char *missing = nullptr;
    // The order matters: each test follows a pointer that the test before it found set. Only the
    // first missing member is told, so a configuration without Mode and MediaUri is answered with
    // "Mode is missing".
    if (configuration == nullptr)
        missing = "Configuration is missing";
    else if (configuration->Mode == nullptr)
        missing = "Configuration: Mode is missing";
    else if (configuration->MediaUri == nullptr)
        missing = "Configuration: MediaUri is missing";
    else if (configuration->StreamSetup == nullptr || configuration->StreamSetup->Transport == nullptr)
        missing = "Configuration: StreamSetup with its Transport is missing";
    if (missing != nullptr)
    {
        bad_configuration(soap, missing);
        return false;
    }
    const tt__Transport *transport = configuration->StreamSetup->Transport;
    request->mode = soap_tt__ReceiverMode2s(soap, *configuration->Mode);
    request->media_uri = configuration->MediaUri;
    request->stream = soap_tt__StreamType2s(soap, configuration->StreamSetup->Stream);
    request->protocol = soap_tt__TransportProtocol2s(soap, transport->Protocol);
    // Cleared first, so that a request object used before does not keep its old tunnel when this
    // transport has none.
    request->tunnel.reset();
    if (transport->Tunnel != nullptr)
        request->tunnel = soap_tt__TransportProtocol2s(soap, transport->Tunnel->Protocol);
    return true;
}

tt__Receiver *receiver_answer_new(struct soap *soap, const receiver &stored)
{
    const receiver_configuration &stored_configuration = stored.configuration;
    auto *configuration = soap_new_zeroed<tt__ReceiverConfiguration>(soap);
    configuration->Mode = soap_new_zeroed<tt__ReceiverMode>(soap);
    // A mode hand-written into the file that the schema does not know is
    // told as its Unknown.
    if (soap_s2tt__ReceiverMode(soap, stored_configuration.mode.c_str(), configuration->Mode) != SOAP_OK)
        *configuration->Mode = tt__ReceiverMode__Unknown;
    // The texts are copied into the context because the stored receiver belongs to the caller and
    // may be gone before the answer is written out.
    configuration->MediaUri = soap_copy_text(soap, stored_configuration.media_uri.c_str());
    configuration->StreamSetup = soap_new_zeroed<tt__StreamSetup>(soap);
    configuration->StreamSetup->Transport = soap_new_zeroed<tt__Transport>(soap);
    soap_s2tt__StreamType(soap, stored_configuration.stream.c_str(), &configuration->StreamSetup->Stream);
    soap_s2tt__TransportProtocol(soap, stored_configuration.protocol.c_str(),
                                 &configuration->StreamSetup->Transport->Protocol);
    // The conversions above record no fault of their own in the answer.
    soap->error = SOAP_OK;

    auto *answer = soap_new_zeroed<tt__Receiver>(soap);
    answer->Token = soap_copy_text(soap, stored.token.c_str());
    answer->Configuration = configuration;
    return answer;
}

// Errors are told apart by domain and code, not by text. An error of another domain, or a code not
// listed here, ends as a storage fault, so a new library error that is the client's doing needs
// its own case.
int receiver_fault(struct soap *soap, const GError *error)
{
    if (g_error_matches(error, RECEIVERS_ERROR, RECEIVERS_ERROR_UNKNOWN))
        return soap_fault_coded(soap, true, "ter:InvalidArgVal", "ter:UnknownToken",
                                "The receiver indicated by ReceiverToken does not exist.");
    if (g_error_matches(error, RECEIVERS_ERROR, RECEIVERS_ERROR_INVALID))
        return bad_configuration(soap, error->message);
    if (g_error_matches(error, RECEIVERS_ERROR, RECEIVERS_ERROR_FULL))
        return soap_fault_coded(soap, false, "ter:Action", "ter:MaxReceivers",
                                "The maximum supported number of receivers has been reached.");
    return storage_fault(soap, error);
}
