// GetReceivers, GetReceiver and GetReceiverState: the receivers as stored,
// and their state as the recorder tells it.
#include "receiver_answers.h"
#include "receiver_operations.h"
#include "recorder_view.h"
#include "soap_new.h"

// The whole list is read into memory before any of the answer is built, so a failed read leaves
// the response untouched.
int receiver_get_receivers(struct soap *soap, _trv__GetReceivers *, _trv__GetReceiversResponse *response)
{
    std::vector<receiver> stored;
    g_autoptr(GError) error = nullptr;
    if (!receivers_list(receivers_default_config_path, &stored, &error))
        return receiver_fault(soap, error);
    response->__sizeReceivers = static_cast<int>(stored.size());
    response->Receivers = soap_new_zeroed<tt__Receiver>(soap, stored.size());
    // The copy is shallow: the array's element takes over the pointers to the token and
    // configuration, which lie in the same context and so live as long as the array. The size and
    // the array come from the same vector and must stay in step.
    for (size_t i = 0; i < stored.size(); i++)
        response->Receivers[i] = *receiver_answer_new(soap, stored[i]);
    return SOAP_OK;
}

// An unknown token comes back as an error of the library and is answered with the UnknownToken
// fault, never as an empty receiver.
int receiver_get_receiver(struct soap *soap, _trv__GetReceiver *request, _trv__GetReceiverResponse *response)
{
    receiver stored;
    g_autoptr(GError) error = nullptr;
    if (!receivers_find(receivers_default_config_path, request->ReceiverToken, &stored, &error))
        return receiver_fault(soap, error);
    response->Receiver = receiver_answer_new(soap, stored);
    return SOAP_OK;
}

int receiver_get_receiver_state(struct soap *soap, _trv__GetReceiverState *request,
                                _trv__GetReceiverStateResponse *response)
{
    receiver stored;
    g_autoptr(GError) error = nullptr;
    // The receiver is looked up before its state, because the recorder's view answers NotConnected
    // for a token it does not know; without this, a receiver that does not exist would look like
    // an idle one.
    if (!receivers_find(receivers_default_config_path, request->ReceiverToken, &stored, &error))
        return receiver_fault(soap, error);
    auto *state = soap_new_zeroed<tt__ReceiverStateInformation>(soap);
    // The recorder connects receivers; while none runs, none is connected.
    const std::string &told = recorder_view_now()->receiver_state(stored.token);
    // Any word other than these two counts as not connected.
    state->State = told == "Connected"    ? tt__ReceiverState__Connected
                   : told == "Connecting" ? tt__ReceiverState__Connecting
                                          : tt__ReceiverState__NotConnected;
    // Comes from the receivers file, not from the recorder, and so is told whether or not one
    // runs.
    state->AutoCreated = stored.auto_created;
    response->ReceiverState = state;
    return SOAP_OK;
}
