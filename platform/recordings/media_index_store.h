// The media index as kept on disk: a GLib key-file, a group per media file
// with its host path, the identity of the file the facts were learnt from
// and the facts in media_facts_text's form. Written whole to a new file that
// then takes the old one's place, so a reader (or the next start after a
// crash) finds the whole old index or the whole new one.
#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "file_identity.h"
#include "media_facts.h"

struct kept_media
{
    file_identity identity;
    std::shared_ptr<const media_facts> facts;
};

using kept_media_table = std::unordered_map<std::string, kept_media>;

// What the file at host_path keeps; groups that do not read as an entry are
// left out, so a damaged entry is learnt again rather than trusted. Nothing
// when the file is missing or unreadable as a whole (a warning says why,
// unless it is missing).
kept_media_table media_index_store_load(const std::string &host_path);

// FALSE with error set when the file could not be put in place; its folder
// is made when missing.
gboolean media_index_store_save(const std::string &host_path, const kept_media_table &table, GError **error);
