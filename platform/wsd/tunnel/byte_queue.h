// Bytes waiting to be passed on: appended at the back, taken from the front,
// without moving what stays on every take.
#pragma once

#include <stddef.h>
#include <string.h>

#include <string>

class byte_queue
{
  public:
    size_t size() const { return bytes.size() - taken; }
    bool empty() const { return size() == 0; }
    const char *data() const { return bytes.data() + taken; }

    void append(const char *data, size_t length) { bytes.append(data, length); }

    // Copies up to length bytes from the front to out and drops them; the count copied.
    size_t take(char *out, size_t length)
    {
        const size_t copied = length < size() ? length : size();
        memcpy(out, data(), copied);
        drop(copied);
        return copied;
    }

    void drop(size_t length)
    {
        taken += length;
        // Moved down only once the dropped part outweighs what stays.
        if (taken >= bytes.size() / 2)
        {
            bytes.erase(0, taken);
            taken = 0;
        }
    }

    void clear()
    {
        bytes.clear();
        bytes.shrink_to_fit();
        taken = 0;
    }

  private:
    std::string bytes;
    size_t taken = 0;
};
