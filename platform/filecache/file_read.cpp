#include "file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "unique_fd.h"

int file_read_whole(const char *host_path, GByteArray *contents, struct stat *status,
                    std::optional<file_identity> *identity_if_steady, gsize limit)
{
    const unique_fd file(open(host_path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.fd < 0)
        return errno;
    if (fstat(file.fd, status) != 0)
        return errno;
    if (!S_ISREG(status->st_mode))
        return file_read_not_regular;
    if (static_cast<guint64>(status->st_size) > limit)
        return file_read_too_large;
    guint8 chunk[4096];
    for (;;)
    {
        const ssize_t got = read(file.fd, chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got > 0)
            g_byte_array_append(contents, chunk, static_cast<guint>(got));
        else if (errno != EINTR)
            return errno;
    }
    // What was read is that file only if nothing changed it meanwhile.
    const file_identity before = file_identity_from(*status);
    file_identity after;
    if (file_identity_of(file.fd, &after) && after == before)
        *identity_if_steady = before;
    return 0;
}
