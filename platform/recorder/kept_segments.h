// One recording's media as the recorder keeps it: its segments list in the
// recording's folder, always rewritten whole, and the sizes of its files.
// A segment goes from the list before its file goes from the folder.
#pragma once

#include <glib.h>

#include <set>
#include <string>
#include <vector>

#include "job_pipeline.h"
#include "recorder_files.h"
#include "warning_rate_limit.h"

class kept_segments
{
  public:
    explicit kept_segments(std::string token);

    // Reads the list the folder holds, if any. Segments a recorder that ended
    // left open are closed where their end was listed, their files finished
    // (segment_finish.h); segments whose file is gone leave the list. FALSE with error set when the list cannot be
    // read (the recording is then left alone).
    gboolean load(GError **error);

    const std::string &token() const { return recording; }
    const std::vector<recorded_segment> &segments() const { return listed; }
    guint64 bytes_of(size_t index) const { return sizes[index]; }
    guint64 total_bytes() const;
    // The end of its last segment, 0 when it has none.
    gint64 last_end_us() const;

    // MaximumRetentionTime in microseconds, 0 when kept until removed.
    gint64 retention_us = 0;

    // A job's pipeline opened, wrote more of, or closed a segment here. The
    // file's data is flushed to the disk before its end is listed; a segment
    // closed with nothing in its file goes from the list and the folder.
    void opened(const pipeline_segment &segment);
    void progressed(const pipeline_segment &segment);
    void closed(const pipeline_segment &segment);

    // Removes the closed segment at index: from the list first, then its
    // file. FALSE when the list could not be written (nothing removed then,
    // unless the list on disk never named it).
    bool remove(size_t index);

  private:
    std::string recording;
    std::string device_folder;
    std::vector<recorded_segment> listed;
    std::vector<guint64> sizes;
    // The segments the list on disk names, as last written.
    std::set<std::string> announced;
    // A list that cannot be written (a full disk) is said once in a while.
    warning_rate_limit write_warning{10 * G_USEC_PER_SEC};

    // Updates the listed segment named as segment; its size learnt anew.
    void update(const pipeline_segment &segment, bool open);
    bool write();
};
