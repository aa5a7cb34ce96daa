// What a process has used so far, from /proc.
#pragma once

#include <sys/types.h>

// User plus system CPU time of pid in seconds (utime + stime of
// /proc/PID/stat); negative when it cannot be read.
double process_cpu_seconds(pid_t pid);

// Resident memory of pid in KiB (VmRSS of /proc/PID/status); negative when
// it cannot be read.
long process_rss_kib(pid_t pid);
