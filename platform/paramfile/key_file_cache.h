// Key-files as read, kept between the reads of this process: a read of a
// file that has not changed opens nothing. Writes of this process forget
// what they replace.
#pragma once

#include <memory>
#include <mutex>

#include <glib.h>

// A key-file as loaded. Shared by every reader of the file: nothing changes
// it once it is loaded, and every lookup in it holds the mutex, since GKeyFile
// promises nothing about calls from several threads at once.
struct cached_key_file
{
    mutable std::mutex lookups;
    GKeyFile *const key_file;

    explicit cached_key_file(GKeyFile *loaded) : key_file(loaded) {}
    cached_key_file(const cached_key_file &) = delete;
    cached_key_file &operator=(const cached_key_file &) = delete;
    ~cached_key_file() { g_key_file_free(key_file); }
};

// The key-file at host_path, as key_file_load reads it, and on failure with
// the same error.
std::shared_ptr<const cached_key_file> key_file_cache_get(const gchar *host_path, const gchar *device_path,
                                                          GError **error);

// For a writer, with the write lock still held, once it has (or may have)
// put a new file at replaced_path, the real path of the file written through
// host_path: forgets what was kept for either and for any other path that
// leads to the new file, so that a read after the write reads it.
void key_file_cache_forget(const gchar *host_path, const gchar *replaced_path);
