// Configuration files as parsed, kept between loads: a load of a file that has
// not changed opens nothing.
#pragma once

#include <memory>
#include <vector>

#include <glib.h>

#include "std2parser.h"

struct chunk_free
{
    void operator()(GStringChunk *chunk) const { g_string_chunk_free(chunk); }
};
using text_chunk = std::unique_ptr<GStringChunk, chunk_free>;

// A file's entries in file order, their texts in texts. Shared by every load
// of the file, so never written: each load copies what it hands out.
struct cfg_file
{
    text_chunk texts;
    std::vector<std2parser_cfg> entries;
    gsize length; // of the file: a fair first size for a copy of the texts
};

// The parsed file at host_path, or NULL when it is missing, unreadable, not a
// regular file or over 1 MiB. Kept for the next loads of this process (up to
// 64 files, the least recently used going first) while a stat of the path
// shows the same file, once its times are settled. Throws std::bad_alloc when memory runs out.
std::shared_ptr<const cfg_file> cfg_file_get(const char *host_path);
