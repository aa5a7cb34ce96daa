/*
 * Keeps two parallel vectors, the listed segments and their file sizes, in step with the list in
 * the recording's folder. load() fills them from the disk, opened(), progressed() and closed()
 * follow a segment while it is being written, and remove() takes one out. Changes go through
 * write(), which stores the whole list and, once that succeeds, notes in announced the names the
 * disk now holds. Sizes are measured on the files themselves, not taken from the pipeline.
 */
#include "kept_segments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_root.h"
#include "recording_store.h"
#include "segment_finish.h"
#include "unique_fd.h"

namespace {

constexpr const char h264_codec[] = "H264";

std::string host_path_of(const std::string &device_folder, const std::string &file)
{
    g_autofree gchar *device_path = g_build_filename(device_folder.c_str(), file.c_str(), nullptr);
    g_autofree gchar *host_path = device_root_resolve(device_path);
    // The returned string is a copy, made before g_autofree releases both buffers.
    return host_path;
}

// The file's size after its data reached the disk; 0 when it cannot be
// opened. Opened without following a link: the folder holds files only.
guint64 flushed_size(const std::string &host_path, bool flush)
{
    unique_fd file(open(host_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0)
        return 0;
    if (flush)
        fdatasync(file.fd);
    struct stat status = {};
    if (fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return static_cast<guint64>(status.st_size);
}

// Average over the segment's span: 7,500,000 bytes in 60,000,000 us give 1,000,000 bits per
// second. An empty or reversed span gives 0, which also keeps the division from meeting a zero.
int bitrate_of(guint64 bytes, gint64 start_us, gint64 end_us)
{
    if (end_us <= start_us)
        return 0;
    const gdouble bits_per_second = static_cast<gdouble>(bytes) * 8.0 * G_USEC_PER_SEC / (end_us - start_us);
    // Capped, because a double beyond the range of int has no defined conversion to it.
    return bits_per_second < G_MAXINT ? static_cast<int>(bits_per_second) : G_MAXINT;
}

} // namespace

kept_segments::kept_segments(std::string token) : recording(std::move(token))
{
    g_autofree gchar *folder = g_build_filename(recordings_device_media_folder, recording.c_str(), nullptr);
    device_folder = folder;
}

// Meant for a fresh object: it appends to listed and sizes, so a second call would list the
// segments twice.
gboolean kept_segments::load(GError **error)
{
    std::vector<recorded_segment> read;
    bool listed_before = false;
    if (!recorded_segments_read(device_folder.c_str(), &read, &listed_before, error))
        return FALSE;
    bool changed = false;
    for (recorded_segment &segment : read)
    {
        struct stat status = {};
        const std::string path = host_path_of(device_folder, segment.file);
        // lstat does not follow links, so a link in a segment's place counts as gone too.
        if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        {
            g_warning("recording %s: segment %s is listed but gone; it leaves the list", recording.c_str(),
                      segment.file.c_str());
            changed = true;
            continue;
        }
        if (segment.open)
        {
            segment.open = false;
            changed = true;
            if (!segment_finish(path))
                g_warning("recording %s: segment %s, left unfinished, stays as it was written", recording.c_str(),
                          segment.file.c_str());
            // Finishing puts another file under the same name, so the size read above no longer
            // holds.
            lstat(path.c_str(), &status);
        }
        listed.push_back(segment);
        sizes.push_back(static_cast<guint64>(status.st_size));
    }
    // Names of gone segments go in as well: the list on disk names them until write() succeeds and
    // rebuilds the set.
    for (const recorded_segment &segment : read)
        announced.insert(segment.file);
    if (changed)
        write();
    return TRUE;
}

guint64 kept_segments::total_bytes() const
{
    guint64 total = 0;
    for (guint64 size : sizes)
        total += size;
    return total;
}

gint64 kept_segments::last_end_us() const
{
    return listed.empty() ? 0 : listed.back().end_us;
}

void kept_segments::opened(const pipeline_segment &segment)
{
    recorded_segment added;
    added.file = segment.name;
    added.start_us = segment.start_us;
    added.end_us = segment.end_us;
    added.open = true;
    added.codec = h264_codec;
    added.width = segment.width;
    added.height = segment.height;
    added.frame_rate = segment.frame_rate;
    listed.push_back(added);
    // Keeps both vectors the same length; update() measures the real size later.
    sizes.push_back(0);
    write();
}

void kept_segments::progressed(const pipeline_segment &segment)
{
    update(segment, true);
}

void kept_segments::closed(const pipeline_segment &segment)
{
    update(segment, false);
    // A segment that closed with nothing written (the disk was full) holds
    // no data: it does not stay listed as if it did.
    for (size_t index = 0; index < listed.size(); index++)
        if (listed[index].file == segment.name && sizes[index] == 0)
        {
            // Removing shifts the entries behind this one, so the search ends here.
            remove(index);
            return;
        }
}

// Searches from the back, where opened() puts the newest segment. A name that is not listed
// changes nothing.
void kept_segments::update(const pipeline_segment &segment, bool open)
{
    for (size_t index = listed.size(); index-- > 0;)
    {
        recorded_segment &entry = listed[index];
        if (entry.file != segment.name)
            continue;
        sizes[index] = flushed_size(host_path_of(device_folder, entry.file), true);
        // An end before the start is raised to the start, so the listed span is never negative.
        entry.end_us = MAX(segment.end_us, entry.start_us);
        entry.open = open;
        entry.bitrate = bitrate_of(sizes[index], entry.start_us, entry.end_us);
        write();
        return;
    }
}

// index must be below segments().size(). The entry and its size are copied first, so that a failed
// write can put both back in the same place.
bool kept_segments::remove(size_t index)
{
    const recorded_segment gone = listed[index];
    const guint64 gone_size = sizes[index];
    listed.erase(listed.begin() + static_cast<std::ptrdiff_t>(index));
    sizes.erase(sizes.begin() + static_cast<std::ptrdiff_t>(index));
    // A segment the list on disk never named may go whether or not the
    // list can be written now (a full disk).
    if (!write() && announced.count(gone.file) > 0)
    {
        // The disk still names this segment, so memory is put back to match and the file is kept.
        // A segment whose opening could not be listed is not in announced; it skips this branch
        // and loses its file.
        g_warning("recording %s: segment %s stays", recording.c_str(), gone.file.c_str());
        listed.insert(listed.begin() + static_cast<std::ptrdiff_t>(index), gone);
        sizes.insert(sizes.begin() + static_cast<std::ptrdiff_t>(index), gone_size);
        return false;
    }
    // Only a name that passes the check is unlinked, and a file that is already missing counts as
    // removed.
    if (recorded_segment_file_name_valid(gone.file.c_str()) &&
        unlink(host_path_of(device_folder, gone.file).c_str()) != 0 && errno != ENOENT)
        g_warning("recording %s: segment %s left the list but its file stays: %s", recording.c_str(),
                  gone.file.c_str(), g_strerror(errno));
    return true;
}

bool kept_segments::write()
{
    g_autoptr(GError) error = nullptr;
    if (recorded_segments_write(device_folder.c_str(), listed, &error))
    {
        // Rebuilt only after a successful write. After a failed one it still holds the names of
        // the earlier list, which is what remove() asks about.
        announced.clear();
        for (const recorded_segment &segment : listed)
            announced.insert(segment.file);
        return true;
    }
    unsigned held_back = 0;
    if (write_warning.allow(g_get_monotonic_time(), &held_back))
        g_warning("recording %s: segments list not written: %s (%u such warning(s) held back)", recording.c_str(),
                  error->message, held_back);
    return false;
}
