// A temporary device root for a fuzz target, made once at start-up and
// removed at exit: targets write their files, or each input, under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes the root (prefix names it in the temporary folder), sets it as the
// process's device root and creates device_folder under it; aborts when it
// cannot. Returns the host path of the root.
const std::string &fuzz_root_make(const char *prefix, const char *device_folder);

// Writes data as the file at device_path under the root; aborts on failure.
void fuzz_root_write(const char *device_path, const uint8_t *data, size_t size);
