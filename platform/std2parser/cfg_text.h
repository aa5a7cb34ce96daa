// The grammar of configuration files: a file's bytes into entries. The rules
// are described in std2parser.h.
#pragma once

#include <vector>

#include <glib.h>

#include "std2parser.h"

// Appends the entries of text (length bytes, need not end in NUL) to entries,
// in file order. Every text of an entry is a separate copy in chunk.
void cfg_text_parse(const gchar *text, gsize length, GStringChunk *chunk,
                    std::vector<std2parser_cfg> &entries);
