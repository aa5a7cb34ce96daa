// A temporary directory for real files, removed with everything in it,
// folders included.
#pragma once

#include <sys/types.h>

#include <string>

struct temp_dir
{
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;

    // Writes text to name in the directory with exactly this mode; returns its path.
    std::string write_file(const char *name, const std::string &text, mode_t mode) const;

    std::string path;
};
