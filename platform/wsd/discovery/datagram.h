// Reading discovery's datagrams with what gSOAP's own reading leaves out:
// whether a datagram came to the multicast group or to the device alone.
#pragma once

#include <netinet/in.h>
#include <stddef.h>

#include <string>

struct datagram
{
    std::string bytes;
    sockaddr_in source;
    bool multicast; // sent to a multicast group, not to this host's address
};

// Has the socket (IPv4, UDP) tell each datagram's destination address.
// FALSE with errno set when it cannot.
bool datagram_tell_destination(int fd);

enum datagram_result
{
    DATAGRAM_NONE,    // nothing waiting (or the read failed)
    DATAGRAM_DROPPED, // one read and dropped: over max_bytes, or not IPv4
    DATAGRAM_READ,
};

// Reads the next datagram waiting on fd without blocking.
datagram_result datagram_receive(int fd, size_t max_bytes, datagram *read);
