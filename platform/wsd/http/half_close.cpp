#include "half_close.h"

#include <sys/socket.h>

void half_close_finish(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info || info->connect_fd < 0)
        return;
    // 0 is the end of input with nothing unread before it; unread bytes or
    // none yet (EAGAIN) leave the connection to libmicrohttpd.
    char byte;
    if (recv(info->connect_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
        shutdown(info->connect_fd, SHUT_RD);
}
