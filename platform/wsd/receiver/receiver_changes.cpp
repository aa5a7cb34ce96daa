// CreateReceiver, ConfigureReceiver, SetReceiverMode and DeleteReceiver:
// each one change of the receivers file, decided under its writers' lock;
// a deletion is decided under the recording jobs' references lock too, so
// that no job is made for the receiver between its check and its removal.
#include "host_faults.h"
#include "receiver_answers.h"
#include "receiver_operations.h"
#include "recording_jobs.h"
#include "recording_jobs_lock.h"
#include "storage_fault.h"

// The request is checked before the file is touched, so a configuration with a missing member
// changes nothing. The answer is built from the receiver the library hands back, not from the
// request, and so carries the token it was stored under.
int receiver_create_receiver(struct soap *soap, _trv__CreateReceiver *request, _trv__CreateReceiverResponse *response)
{
    receiver_request asked;
    if (!receiver_request_from(soap, request->Configuration, &asked))
        return SOAP_FAULT;
    receiver created;
    g_autoptr(GError) error = nullptr;
    if (!receivers_create(receivers_default_config_path, asked, false, &created, &error))
        return receiver_fault(soap, error);
    response->Receiver = receiver_answer_new(soap, created);
    return SOAP_OK;
}

int receiver_configure_receiver(struct soap *soap, _trv__ConfigureReceiver *request,
                                _trv__ConfigureReceiverResponse *)
{
    receiver_request asked;
    if (!receiver_request_from(soap, request->Configuration, &asked))
        return SOAP_FAULT;
    // Freed on every way out of the function, by g_autoptr; the fault is recorded before that
    // happens.
    g_autoptr(GError) error = nullptr;
    if (!receivers_configure(receivers_default_config_path, request->ReceiverToken, asked, &error))
        return receiver_fault(soap, error);
    return SOAP_OK;
}

int receiver_set_receiver_mode(struct soap *soap, _trv__SetReceiverMode *request, _trv__SetReceiverModeResponse *)
{
    // Mode is followed as a pointer below, so its absence has to be told first. This is an invalid
    // argument and not the BadConfiguration fault, as no configuration is sent here.
    if (request->Mode == nullptr)
        return soap_fault_invalid_argument(soap, "Mode is missing");
    g_autoptr(GError) error = nullptr;
    if (!receivers_set_mode(receivers_default_config_path, request->ReceiverToken,
                            soap_tt__ReceiverMode2s(soap, *request->Mode), &error))
        return receiver_fault(soap, error);
    return SOAP_OK;
}

int receiver_delete_receiver(struct soap *soap, _trv__DeleteReceiver *request, _trv__DeleteReceiverResponse *)
{
    g_autoptr(GError) error = nullptr;
    bool used = false;
    // Declared at the function's level so that it lives until the return, across both the check
    // and receivers_delete. The order is the jobs' lock first and the receivers file after it;
    // code that needs both should keep that order, as the reverse could deadlock.
    recording_jobs_lock references;
    // The jobs are looked at only when the lock was taken. Both errors come from the side of the
    // jobs, which receiver_fault does not know, so they are told as storage faults.
    if (!references.take(recording_jobs_default_config_path, &error) ||
        !recording_jobs_use_receiver(recording_jobs_default_config_path, request->ReceiverToken, &used, &error))
        return storage_fault(soap, error);
    // Refused with nothing changed. A token that no job uses goes on to receivers_delete, whose
    // error tells whether such a receiver exists.
    if (used)
        return soap_fault_coded(soap, false, "ter:Action", "ter:CannotDeleteReceiver",
                                "The receiver is used by a recording job.");
    if (!receivers_delete(receivers_default_config_path, request->ReceiverToken, &error))
        return receiver_fault(soap, error);
    return SOAP_OK;
}
