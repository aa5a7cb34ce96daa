/*
 * Runs the segment through a GStreamer pipeline into a hidden file beside it, then renames that
 * file over the original. The calling thread blocks until the pipeline ends, fails or times out.
 */
#include "segment_finish.h"

#include <fcntl.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cstdio>

#include "unique_fd.h"

namespace {

// A segment is a minute or so of video: remuxing it takes well under this.
constexpr GstClockTime finish_timeout = 60 * GST_SECOND;

bool synced(const std::string &path)
{
    unique_fd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return file.fd >= 0 && fsync(file.fd) == 0;
}

} // namespace

bool segment_finish(const std::string &host_path)
{
    // For /a/b.mkv the new file is /a/.b.mkv.finishing. The same folder keeps the rename within
    // one file system, so it replaces the original in one step.
    const std::string slash = host_path.substr(0, host_path.rfind('/') + 1);
    const std::string finishing = slash + "." + host_path.substr(slash.size()) + ".finishing";
    g_autoptr(GError) error = nullptr;
    g_autoptr(GstElement) pipeline = gst_parse_launch(
        "filesrc name=in ! matroskademux ! h264parse ! video/x-h264,stream-format=avc,alignment=au "
        "! matroskamux offset-to-zero=true writing-app=recorderd ! filesink name=out",
        &error);
    if (pipeline == nullptr)
        return false;
    g_autoptr(GstElement) in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    g_autoptr(GstElement) out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(in, "location", host_path.c_str(), nullptr);
    g_object_set(out, "location", finishing.c_str(), nullptr);
    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Returns null when the time runs out, which counts as a failure below.
    g_autoptr(GstMessage) ended = gst_bus_timed_pop_filtered(
        bus, finish_timeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // Closes the output file before it is synced and renamed.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // Data is synced before the rename, so a power cut cannot leave the name on a file whose
    // content never reached the disk.
    const bool finished = ended != nullptr && GST_MESSAGE_TYPE(ended) == GST_MESSAGE_EOS && synced(finishing) &&
                          std::rename(finishing.c_str(), host_path.c_str()) == 0;
    if (!finished)
        std::remove(finishing.c_str());
    return finished;
}
