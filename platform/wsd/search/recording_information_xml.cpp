// A recording's RecordingInformation written out for the filter to read.
#include "recording_information.h"
#include "soap_context_ptr.h"
#include "soap_memory_io.h"

std::string recording_information_xml(const tt__RecordingInformation &information)
{
    std::string written;
    // A context of its own keeps this output apart from the answer being built for the client.
    // SOAP_XML_TREE writes each value in place, without id and href references that a filter would
    // have to follow.
    soap_context_ptr context(soap_new2(SOAP_C_UTFSTRING | SOAP_XML_TREE, SOAP_C_UTFSTRING | SOAP_XML_TREE));
    struct soap *soap = context.get();
    if (!soap)
        return written;
    soap_set_namespaces(soap, namespaces);
    soap_memory_io io = {nullptr, 0, &written};
    soap->data[0] = &io;
    soap_memory_io_hook(soap);
    soap_serialize_tt__RecordingInformation(soap, &information);
    const bool done = soap_begin_send(soap) == SOAP_OK &&
                      soap_put_tt__RecordingInformation(soap, &information, "tt:RecordingInformation", nullptr) ==
                          SOAP_OK &&
                      soap_end_send(soap) == SOAP_OK;
    // io is a local that goes away before context does, so the pointer to it is taken back first.
    soap->data[0] = nullptr;
    soap_destroy(soap);
    soap_end(soap);
    // A failure midway can leave part of an element in written; callers get an empty string
    // instead of broken XML.
    if (!done)
        written.clear();
    return written;
}
