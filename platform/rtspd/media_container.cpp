#include "media_container.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// An ISO base media file opens with a box: a 32-bit size, then its type.
// These are the types a file is seen to begin with.
constexpr const char *iso_first_boxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"};
// EBML's magic: every Matroska file's first bytes.
constexpr unsigned char ebml_magic[] = {0x1A, 0x45, 0xDF, 0xA3};

} // namespace

const char *media_container_demuxer(int media)
{
    unsigned char head[8];
    ssize_t got;
    do
        got = pread(media, head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    if (got >= static_cast<ssize_t>(sizeof ebml_magic) && memcmp(head, ebml_magic, sizeof ebml_magic) == 0)
        return "matroskademux";
    if (got == static_cast<ssize_t>(sizeof head))
    {
        for (const char *box : iso_first_boxes)
        {
            if (memcmp(head + 4, box, 4) == 0)
                return "qtdemux";
        }
    }
    return nullptr;
}
