// The recorder: every recording job of the jobs file, each on its own
// pipeline, followed as the jobs, receivers and recordings files change;
// the recordings' segments kept within their retention and the disk budget;
// the jobs' state file written whenever a state changes. Lives on the main
// loop's thread; tick() once a second.
#pragma once

#include <glib.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "job_runner.h"
#include "kept_segments.h"
#include "warning_rate_limit.h"

struct recorder_settings
{
    runner_settings runner;
    // Bytes the recordings may fill; nullopt: what is free, less a tenth of
    // the file system (disk_budget.h).
    std::optional<guint64> max_disk_usage;
    std::string recordings_path; // device paths
    std::string jobs_path;
    std::string receivers_path;
};

class recorder
{
  public:
    explicit recorder(recorder_settings settings);
    ~recorder();
    recorder(const recorder &) = delete;
    recorder &operator=(const recorder &) = delete;

    // Takes in the files, starts and stops jobs, lists the open segments'
    // progress, removes what retention and the budget remove.
    void tick();

    // Ends every job, closing its segment.
    void stop();

  private:
    void follow_files();
    void remove_expired();
    void keep_within_budget();
    void write_state();
    void state_changed();

    recorder_settings settings;
    std::map<std::string, std::unique_ptr<kept_segments>> media;
    std::map<std::string, std::unique_ptr<job_runner>> runners;
    std::vector<std::string> job_order; // as the jobs file lists them
    bool state_dirty = true;
    guint state_write = 0; // the idle call that writes a changed state
    warning_rate_limit files_warning{10 * G_USEC_PER_SEC};
    warning_rate_limit budget_log{10 * G_USEC_PER_SEC};
};
