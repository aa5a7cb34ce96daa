// A temporary device root for the benchmarks of the configuration readers,
// removed at the end.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <glib.h>

#include "device_root.h"

struct bench_root
{
    std::string path;

    bench_root()
    {
        g_autofree gchar *made = g_dir_make_tmp("config-bench-XXXXXX", nullptr);
        path = made != nullptr ? made : "";
        device_root_set(path.c_str());
    }
    ~bench_root()
    {
        device_root_set(nullptr);
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    bench_root(const bench_root &) = delete;
    bench_root &operator=(const bench_root &) = delete;

    std::string host(const std::string &device_path) const { return path + device_path; }

    // Gives the file another modification time, a nanosecond count of its
    // own for each call: what a reader kept of it no longer holds.
    void touch(const std::string &device_path)
    {
        const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, static_cast<long>(++touches % 1000000000)}};
        utimensat(AT_FDCWD, host(device_path).c_str(), times, 0);
    }

    unsigned long touches = 0;
};
