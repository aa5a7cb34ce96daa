// The device's recording jobs: what records which receiver into which
// recording. One group per job token in the jobs file
// ("/etc/ws/onvif/recording_jobs.conf", beside the recordings configuration),
// read and written with the parameter-file library, every key always present:
//   [RecordingJob_5f3a9c01]
//   Recording=Recording_0a1b2c3d     the recording it records into
//   Mode=Active                      Idle or Active
//   Priority=1                       a non-negative decimal
//   Receiver=Receiver_77e01f22       the receiver it pulls from
//   AutoCreatedReceiver=false        true when the job made its receiver itself
//   SourceTag=video                  the source's track it records
// and records into the recording's video track. wsd's recording service
// writes the file; the recorder and the receiver service read it.
//
// Safe from any thread and process: each change is one call of the
// parameter-file library, decided under its writers' lock.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#define RECORDING_JOBS_ERROR (recording_jobs_error_quark())
GQuark recording_jobs_error_quark(void);

typedef enum
{
    RECORDING_JOBS_ERROR_UNKNOWN = 1, // no job of that token
    RECORDING_JOBS_ERROR_INVALID = 2, // a configuration the device does not take: the message says why
    RECORDING_JOBS_ERROR_FULL = 3,    // recording_jobs_max jobs exist already
    RECORDING_JOBS_ERROR_STORAGE = 4, // the jobs file could not be read or written
} RecordingJobsError;

inline constexpr const char recording_jobs_default_config_path[] = "/etc/ws/onvif/recording_jobs.conf";

// The bound the device announces (MaxRecordingJobs), and the length of a
// source tag in characters.
inline constexpr guint recording_jobs_max = 32;
inline constexpr glong recording_job_source_tag_max = 64;

struct recording_job
{
    std::string token; // ignored when a job is made
    std::string recording;
    std::string mode;
    int priority = 0;
    std::string receiver;
    bool auto_created_receiver = false;
    std::string source_tag;
};

// TRUE when settings a client gives can be kept: mode Idle or Active, a
// non-negative priority, a recording named, a source tag of UTF-8 without
// control characters within its bound. Else RECORDING_JOBS_ERROR_INVALID
// saying why. Its receiver the device settles itself; creating or
// configuring a job also refuses one without a receiver.
gboolean recording_job_check(const recording_job &job, GError **error);

// The jobs of config_path (a device path) in file order. A missing file holds
// none.
gboolean recording_jobs_list(const char *config_path, std::vector<recording_job> *found, GError **error);

// The job called token; *found is written only on success.
gboolean recording_jobs_find(const char *config_path, const char *token, recording_job *found, GError **error);

// Makes a job of settings under a new token, unique in the file, written to
// *token.
gboolean recording_jobs_create(const char *config_path, const recording_job &settings, std::string *token,
                               GError **error);

// Replaces every key of job token with settings'.
gboolean recording_jobs_configure(const char *config_path, const char *token, const recording_job &settings,
                                  GError **error);

// Sets the mode alone (Idle or Active, else RECORDING_JOBS_ERROR_INVALID).
gboolean recording_jobs_set_mode(const char *config_path, const char *token, const std::string &mode,
                                 GError **error);

gboolean recording_jobs_delete(const char *config_path, const char *token, GError **error);

// Whether any job pulls from the receiver receiver_token.
gboolean recording_jobs_use_receiver(const char *config_path, const char *receiver_token, bool *used,
                                     GError **error);
