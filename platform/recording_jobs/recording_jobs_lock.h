// The lock over the jobs and what they name. A job names a recording and a
// receiver; the parameter-file library decides each file's writes on its
// own, so a check of one file and a write of another could interleave with
// another request's (a job made for a recording being deleted, a receiver
// deleted while a job that names it is made). Each change that checks a
// job's references and writes holds this lock over both: making or
// reconfiguring a job, deleting a job, a recording or a receiver. A lock
// file beside the jobs file (".<name>.references", mode 0600, kept), taken
// with flock, so it holds between threads and processes alike; taken before
// any write lock of the parameter-file library, never inside one.
#pragma once

#include <glib.h>

#include "unique_fd.h"

// Waits this long at most for another holder.
inline constexpr guint recording_jobs_lock_wait_ms = 5000;

class recording_jobs_lock
{
  public:
    recording_jobs_lock() = default;
    recording_jobs_lock(const recording_jobs_lock &) = delete;
    recording_jobs_lock &operator=(const recording_jobs_lock &) = delete;

    // Takes the lock beside the jobs file config_path (a device path).
    // RECORDING_JOBS_ERROR_STORAGE when the lock file cannot be made or is
    // not a private file of this user, or another holder keeps it past the
    // bound. Released when this goes.
    gboolean take(const char *config_path, GError **error);

  private:
    unique_fd held;
};
