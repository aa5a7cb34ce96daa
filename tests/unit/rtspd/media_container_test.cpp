/*
 * Checks that a media file's demuxer is chosen from its first bytes, read through a descriptor
 * whose offset stays where it was. Each row's bytes go into a temporary file, and the answer is an
 * element name, or null for content that is not recognised or cannot be read.
 */
#include "media_container.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <string>

namespace {

struct head_case
{
    const char *name;
    std::string head;
    // Null where no demuxer is expected; EXPECT_STREQ takes two null pointers as equal.
    const char *demuxer;
};

class MediaContainer : public ::testing::TestWithParam<head_case>
{
};

// A file that begins with head, open for reading; removed when closed.
int file_with(const std::string &head)
{
    gchar *path = nullptr;
    const int fd = g_file_open_tmp("zoz-container-XXXXXX", &path, nullptr);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    g_unlink(path);
    g_free(path);
    return fd;
}

TEST_P(MediaContainer, NamesTheDemuxerOfTheFilesFirstBytesAndLeavesItsOffset)
{
    const int fd = file_with(GetParam().head);
    // Offset 3 is neither the start nor the end of the content, so reading from the current
    // position or rewinding afterwards would both show.
    ASSERT_EQ(lseek(fd, 3, SEEK_SET), 3);
    EXPECT_STREQ(media_container_demuxer(fd), GetParam().demuxer);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3);
    close(fd);
}

const std::string ebml("\x1A\x45\xDF\xA3", 4);

// The lengths are given because the heads contain zero bytes, at which a plain literal would end.
// "\x20" and "ftypisom" are separate literals, since the f would otherwise be read as another hex
// digit.
INSTANTIATE_TEST_SUITE_P(
    Heads, MediaContainer,
    ::testing::Values(head_case{"mp4", std::string("\0\0\0\x20" "ftypisom", 12), "qtdemux"},
                      head_case{"quicktime_without_ftyp", std::string("\0\0\x10\0" "moov", 8), "qtdemux"},
                      head_case{"mdat_first", std::string("\0\0\0\x08" "mdat", 8), "qtdemux"},
                      head_case{"matroska", ebml + std::string("\x9F\x42\x86\x81", 4), "matroskademux"},
                      head_case{"ebml_magic_alone", ebml, "matroskademux"},
                      head_case{"mpeg_ts", std::string("\x47\x40\x00\x10\0\0\xB0\x0D", 8), nullptr},
                      head_case{"box_type_out_of_place", std::string("ftyp\0\0\0\x20", 8), nullptr},
                      head_case{"shorter_than_a_box_head", std::string("\0\0\0\x08" "ft", 6), nullptr},
                      head_case{"empty", std::string(), nullptr}),
    [](const ::testing::TestParamInfo<head_case> &info) { return std::string(info.param.name); });

TEST(MediaContainerUnreadable, NamesNoDemuxer)
{
    const int fd = file_with("");
    close(fd);
    EXPECT_EQ(media_container_demuxer(fd), nullptr);
}

} // namespace
