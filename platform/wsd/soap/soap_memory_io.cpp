/*
 * Lets gSOAP read from one string and append to another through its receive and send callbacks.
 * Both find their strings by soap->data[0], which must be set before gSOAP reads or writes.
 */
#include "soap_memory_io.h"

#include <string.h>

#include <algorithm>

namespace {

soap_memory_io *io_of(struct soap *soap)
{
    return static_cast<soap_memory_io *>(soap->data[0]);
}

size_t read_input(struct soap *soap, char *buffer, size_t size)
{
    soap_memory_io *io = io_of(soap);
    // Becomes 0 once the input is used up, which gSOAP takes as its end.
    const size_t taken = std::min(size, io->input->size() - io->consumed);
    memcpy(buffer, io->input->data() + io->consumed, taken);
    io->consumed += taken;
    return taken;
}

int write_output(struct soap *soap, const char *data, size_t length)
{
    io_of(soap)->output->append(data, length);
    return SOAP_OK;
}

} // namespace

void soap_memory_io_hook(struct soap *soap)
{
    soap->frecv = read_input;
    soap->fsend = write_output;
}
