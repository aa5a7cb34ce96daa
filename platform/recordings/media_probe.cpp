// media_probe FILE: prints the facts of the media file FILE (host path), as
// GStreamer's discoverer finds them, in media_facts_text's form.
// media_probe --serve: the same for each host path read from standard input,
// each ended by a NUL byte; each answer is followed by a line "end". One
// process examines file after file, so GStreamer starts once, not per file.
// Processes that report media facts run it rather than load GStreamer
// themselves: they stay as small as they were, and a demuxer that fails on a
// hostile file takes only the probe with it.
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>

#include "media_facts_text.h"

namespace {

// Examining a file that does not answer (a stalled network mount) must not
// hold a request for long.
constexpr GstClockTime discover_timeout = 5 * GST_SECOND;


std::string codec_of(const GstCaps *caps)
{
    if (!caps || gst_caps_get_size(caps) == 0)
        return {};
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    const std::string name = gst_structure_get_name(structure);
    int version = 0;
    if (name == "video/x-h264")
        return "H264";
    if (name == "video/x-h265")
        return "H265";
    if (name == "image/jpeg")
        return "JPEG";
    if (name == "video/mpeg" && gst_structure_get_int(structure, "mpegversion", &version) && version == 4)
        return "MPEG4";
    return name;
}

media_track track_of(GstDiscovererStreamInfo *stream)
{
    media_track track = {media_track_type::other, {}, 0, 0, 0.0, 0};
    g_autoptr(GstCaps) caps = gst_discoverer_stream_info_get_caps(stream);
    track.codec = codec_of(caps);
    if (GST_IS_DISCOVERER_VIDEO_INFO(stream))
    {
        auto *video = GST_DISCOVERER_VIDEO_INFO(stream);
        track.type = media_track_type::video;
        track.width = static_cast<int>(gst_discoverer_video_info_get_width(video));
        track.height = static_cast<int>(gst_discoverer_video_info_get_height(video));
        const guint denominator = gst_discoverer_video_info_get_framerate_denom(video);
        if (denominator != 0)
            track.frame_rate = static_cast<double>(gst_discoverer_video_info_get_framerate_num(video)) / denominator;
        track.bitrate = static_cast<int>(std::min<guint>(gst_discoverer_video_info_get_bitrate(video), G_MAXINT));
    }
    else if (GST_IS_DISCOVERER_AUDIO_INFO(stream))
    {
        track.type = media_track_type::audio;
        track.bitrate = static_cast<int>(
            std::min<guint>(gst_discoverer_audio_info_get_bitrate(GST_DISCOVERER_AUDIO_INFO(stream)), G_MAXINT));
    }
    return track;
}

media_facts discover(GstDiscoverer *discoverer, const std::string &host_path)
{
    media_facts facts = {0, {}};
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *uri = gst_filename_to_uri(host_path.c_str(), &error);
    g_autoptr(GstDiscovererInfo) info = uri ? gst_discoverer_discover_uri(discoverer, uri, &error) : nullptr;
    // Without a decoder for a stream the discoverer still knows its caps
    // from the parser, which is all the facts need: the device serves its
    // media as it is stored.
    const GstDiscovererResult result = info ? gst_discoverer_info_get_result(info) : GST_DISCOVERER_ERROR;
    if (result != GST_DISCOVERER_OK && result != GST_DISCOVERER_MISSING_PLUGINS)
    {
        g_printerr("media file %s cannot be read: %s\n", host_path.c_str(),
                   error ? error->message : "not a media file GStreamer knows");
        return facts;
    }
    const GstClockTime duration = gst_discoverer_info_get_duration(info);
    if (GST_CLOCK_TIME_IS_VALID(duration))
        facts.duration_us = static_cast<gint64>(duration / GST_USECOND);
    GList *streams = gst_discoverer_info_get_stream_list(info);
    for (GList *at = streams; at; at = at->next)
    {
        auto *stream = static_cast<GstDiscovererStreamInfo *>(at->data);
        if (!GST_IS_DISCOVERER_CONTAINER_INFO(stream))
            facts.tracks.push_back(track_of(stream));
    }
    gst_discoverer_stream_info_list_free(streams);
    return facts;
}

bool answer(const std::string &text)
{
    return fputs(text.c_str(), stdout) >= 0 && fflush(stdout) == 0;
}

// Until standard input ends; a path cut short by its end is not examined.
int serve(GstDiscoverer *discoverer)
{
    std::string path;
    for (int c; (c = getchar()) != EOF;)
    {
        if (c != '\0')
        {
            path.push_back(static_cast<char>(c));
            continue;
        }
        if (!answer(media_facts_format(discover(discoverer, path)) + "end\n"))
            return 1;
        path.clear();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // A daemon that starts it keeps its stop signals blocked for its own
    // threads; the probe takes them as any process does.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    g_autoptr(GError) error = nullptr;
    if (argc != 2 || !gst_init_check(nullptr, nullptr, &error))
    {
        g_printerr("usage: media_probe FILE | media_probe --serve%s%s\n", error ? ": " : "",
                   error ? error->message : "");
        return 2;
    }
    g_autoptr(GstDiscoverer) discoverer = gst_discoverer_new(discover_timeout, &error);
    if (!discoverer)
    {
        g_printerr("media_probe: %s\n", error->message);
        return 1;
    }
    if (g_strcmp0(argv[1], "--serve") == 0)
        return serve(discoverer);
    return answer(media_facts_format(discover(discoverer, argv[1]))) ? 0 : 1;
}
