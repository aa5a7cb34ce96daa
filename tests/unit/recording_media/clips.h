// Short H.264 clips made once per test program with gst-launch-1.0.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

struct clip
{
    const char *name;
    const char *format; // of the raw video encoded
    int width, height, frame_rate, frames;
};

inline constexpr clip long_clip = {"long.mp4", "I420", 320, 240, 25, 75};   // 3 s
inline constexpr clip short_clip = {"short.mp4", "I420", 176, 144, 10, 20}; // 2 s
// High 4:4:4, which x264enc makes of a test pattern unless told otherwise.
inline constexpr clip full_chroma_clip = {"full-chroma.mp4", "Y444", 320, 240, 25, 25}; // 1 s

// Makes the clip at path; a failure fails the calling test.
inline void make_clip(const clip &made, const std::string &path)
{
    g_autofree gchar *caps = g_strdup_printf("video/x-raw,format=%s,width=%d,height=%d,framerate=%d/1",
                                             made.format, made.width, made.height, made.frame_rate);
    g_autofree gchar *buffers = g_strdup_printf("num-buffers=%d", made.frames);
    g_autofree gchar *location = g_strdup_printf("location=%s", path.c_str());
    const gchar *argv[] = {"gst-launch-1.0", "-q", "videotestsrc", buffers, "!", caps, "!", "x264enc", "!",
                           "mp4mux", "!", "filesink", location, nullptr};
    g_autoptr(GError) error = nullptr;
    gint status = 0;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                             nullptr, nullptr, &status, &error))
        << error->message;
    ASSERT_TRUE(g_spawn_check_wait_status(status, &error)) << error->message;
}

// A folder of both clips for the whole test program, removed at its exit.
class ClipsFolder
{
  public:
    static std::string of(const clip &wanted) { return instance().folder + "/" + wanted.name; }

  private:
    ClipsFolder()
    {
        g_autofree gchar *made = g_dir_make_tmp("clips-XXXXXX", nullptr);
        folder = made ? made : "";
        for (const clip &each : {long_clip, short_clip, full_chroma_clip})
            make_clip(each, folder + "/" + each.name);
    }
    ~ClipsFolder() { std::filesystem::remove_all(folder); }

    static const ClipsFolder &instance(void)
    {
        static const ClipsFolder clips;
        return clips;
    }

    std::string folder;
};
