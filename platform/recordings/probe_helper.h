// One long-lived media_probe --serve process that examines file after file.
// It is started on the first file and started again after it died or was
// ended for taking too long, so one file that hangs or crashes the probe
// costs only that file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "media_facts.h"

enum class probe_outcome
{
    learnt,      // *facts hold what the probe said (no tracks when the file is no media it knows)
    failed,      // the probe died, hung past the bound or could not be started: the file is unreadable
    interrupted, // interrupt_fd became readable: the process is stopping
};

class probe_helper
{
public:
    // probe_path: the media_probe executable. interrupt_fd: readable once
    // every examination must end at once.
    probe_helper(std::string probe_path, int interrupt_fd);
    ~probe_helper();
    probe_helper(const probe_helper &) = delete;
    probe_helper &operator=(const probe_helper &) = delete;

    // The facts of the file at host_path, given within bound.
    probe_outcome examine(const std::string &host_path, std::chrono::milliseconds bound, media_facts *facts);

private:
    bool start(void);
    void end(void);

    const std::string probe_path_;
    const int interrupt_fd_;
    pid_t pid_ = -1;
    int socket_ = -1; // the probe's standard input and output
};
