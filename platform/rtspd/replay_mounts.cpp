/*
 * Turns a request URI into the mount path the library looks up, adding a mount the first time a
 * playable recording is named. make_path appends what replay_mounts_recording_part returns, and
 * that function adds the mount before it returns, so the path can be looked up at once. The set of
 * parts and the mounts grow together under one lock, and a part stays in the set until the object
 * is finalized.
 */
#include "replay_mounts.h"

#include <mutex>
#include <set>

#include "replay_recording.h"
#include "replay_request.h"

namespace {

// Recordings are what the device's configuration names; past this many
// mounts (a configuration changed over and over) a recording shares the
// replay path's own mount, as every recording did before.
constexpr size_t recording_mounts_max = 4096;

} // namespace

// GObject allocates this zeroed and runs no C++ constructors, so the C++ members are pointers that
// init creates and finalize deletes.
struct _ReplayMounts
{
    GstRTSPMountPoints parent;
    std::string *replay_path;
    GstRTSPMediaFactory *factory;
    std::mutex *lock;
    std::set<std::string> *mounted; // recording parts with a mount
};

G_DEFINE_TYPE(ReplayMounts, replay_mounts, GST_TYPE_RTSP_MOUNT_POINTS)

std::string replay_mounts_recording_part(ReplayMounts *mounts, const GstRTSPUrl *url)
{
    if (*mounts->replay_path != url->abspath)
        return "";
    const replay_query parsed = replay_query_parse(url->query);
    if (parsed.recording.empty())
        return "";
    // Escaped whole, "/" included: the mount is one path element.
    g_autofree gchar *escaped = g_uri_escape_string(parsed.recording.c_str(), nullptr, FALSE);
    // With the replay path "/p", a recording "a/b" gives the part "/a%2Fb" and so the mount
    // "/p/a%2Fb".
    const std::string part = std::string("/") + escaped;
    // Held until the mount is added, so two threads naming the same new recording cannot both add
    // it.
    std::lock_guard<std::mutex> guard(*mounts->lock);
    if (mounts->mounted->count(part))
        return part;
    replay_recording target;
    g_autoptr(GError) error = nullptr;
    // An empty part leaves the replay path's own mount. A recording that fails to resolve is not
    // remembered, so a later request tries it again.
    if (mounts->mounted->size() >= recording_mounts_max || !replay_recording_resolve(url->query, &target, &error))
        return "";
    mounts->mounted->insert(part);
    // The mount points take over the reference they are given, hence a new one for each mount.
    gst_rtsp_mount_points_add_factory(GST_RTSP_MOUNT_POINTS(mounts), (*mounts->replay_path + part).c_str(),
                                      GST_RTSP_MEDIA_FACTORY(g_object_ref(mounts->factory)));
    return part;
}

namespace {

gchar *make_path(GstRTSPMountPoints *mounts, const GstRTSPUrl *url)
{
    const char *path = url->abspath[0] != '\0' ? url->abspath : "/";
    return g_strconcat(path, replay_mounts_recording_part(REPLAY_MOUNTS(mounts), url).c_str(), nullptr);
}

void finalize(GObject *object)
{
    ReplayMounts *self = REPLAY_MOUNTS(object);
    delete self->replay_path;
    delete self->lock;
    delete self->mounted;
    g_clear_object(&self->factory);
    G_OBJECT_CLASS(replay_mounts_parent_class)->finalize(object);
}

} // namespace

static void replay_mounts_class_init(ReplayMountsClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GST_RTSP_MOUNT_POINTS_CLASS(klass)->make_path = make_path;
}

static void replay_mounts_init(ReplayMounts *self)
{
    self->replay_path = new std::string();
    self->lock = new std::mutex();
    self->mounted = new std::set<std::string>();
}

ReplayMounts *replay_mounts_new(const char *replay_path, GstRTSPMediaFactory *factory)
{
    ReplayMounts *mounts = REPLAY_MOUNTS(g_object_new(REPLAY_TYPE_MOUNTS, nullptr));
    *mounts->replay_path = replay_path;
    mounts->factory = GST_RTSP_MEDIA_FACTORY(g_object_ref(factory));
    gst_rtsp_mount_points_add_factory(GST_RTSP_MOUNT_POINTS(mounts), replay_path,
                                      GST_RTSP_MEDIA_FACTORY(g_object_ref(factory)));
    return mounts;
}
