/*
 * Wraps the socket calls by which the discovery loop learns a datagram's destination as well as
 * its source. The option set once on the socket makes the kernel attach an IP_PKTINFO control
 * message, which each later read turns into the multicast flag.
 */
#include "datagram.h"

#include <string.h>
#include <sys/socket.h>

bool datagram_tell_destination(int fd)
{
    const int on = 1;
    return setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0;
}

datagram_result datagram_receive(int fd, size_t max_bytes, datagram *read)
{
    read->bytes.resize(max_bytes + 1);
    iovec data = {&read->bytes[0], read->bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    sockaddr_in source = {};
    msghdr message = {};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(fd, &message, MSG_DONTWAIT | MSG_TRUNC);
    if (got < 0)
        return DATAGRAM_NONE;
    // MSG_TRUNC makes recvmsg return the full length, so 20000 bytes against a limit of 16384 are
    // seen as oversized. The datagram has left the queue, and read->bytes holds no usable message.
    if (static_cast<size_t>(got) > max_bytes || (message.msg_flags & MSG_TRUNC) || source.sin_family != AF_INET)
        return DATAGRAM_DROPPED;
    read->bytes.resize(static_cast<size_t>(got));
    read->source = source;
    read->multicast = false;
    for (cmsghdr *each = CMSG_FIRSTHDR(&message); each; each = CMSG_NXTHDR(&message, each))
        if (each->cmsg_level == IPPROTO_IP && each->cmsg_type == IP_PKTINFO)
        {
            in_pktinfo info;
            memcpy(&info, CMSG_DATA(each), sizeof info);
            read->multicast = IN_MULTICAST(ntohl(info.ipi_addr.s_addr));
        }
    return DATAGRAM_READ;
}
