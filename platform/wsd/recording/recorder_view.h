// What the recorder says now: whether one runs and, while it does, the
// state of the jobs and receivers it last published. One view shared by
// every request and the event watch, made anew only when the recorder
// started or stopped or its state file was replaced (a try of its lock and
// a stat tell), so looking at an unchanged recorder costs the same whatever
// the number of jobs. Safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "recorder_files.h"

inline constexpr const char recorder_receiver_not_connected[] = "NotConnected";

struct recorder_view
{
    bool running = false;
    // While one runs: why its state cannot be read, "" when it can.
    std::string unreadable;
    std::unordered_map<std::string, recorder_job_state> jobs; // by job token
    std::unordered_set<std::string> recorded;                 // recordings an Active job records into
    std::unordered_map<std::string, std::string> receivers;   // receiver token -> its state

    // The job's state as published, NULL when the recorder publishes none.
    const recorder_job_state *job(const std::string &token) const;
    // Whether an Active job records into the recording now.
    bool records_into(const std::string &recording) const;
    // The receiver's state: the most connected of the jobs pulling from it
    // (Connected, Connecting), else NotConnected.
    const std::string &receiver_state(const std::string &receiver) const;
};

std::shared_ptr<const recorder_view> recorder_view_now(void);
