// A file descriptor closed when its holder goes out of scope.
#pragma once

#include <unistd.h>

struct unique_fd
{
    int fd = -1;

    unique_fd() = default;
    explicit unique_fd(int descriptor) : fd(descriptor) {}
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    ~unique_fd()
    {
        if (fd >= 0)
            close(fd);
    }

    // Hands the descriptor over, for a caller that closes it itself to see
    // the result.
    int release()
    {
        const int descriptor = fd;
        fd = -1;
        return descriptor;
    }
};
