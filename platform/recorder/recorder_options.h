// recorderd's command line.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

struct recorder_options
{
    std::string root = "/";
    guint segment_seconds = 60;
    std::optional<guint64> max_disk_usage; // bytes; nullopt: the default budget
};

// FALSE with the error set on a bad command line.
gboolean recorder_options_parse(int *argc, char ***argv, recorder_options *options, GError **error);

// BYTES as --max-disk-usage takes it: a decimal count of bytes, with an
// optional K, M, G or T (powers of 1024). FALSE for anything else or 0.
gboolean recorder_parse_bytes(const char *text, guint64 *bytes);
