// The entry of the module that examines media files with GStreamer's
// discoverer (libmedia_discoverer.so, found like the project's libraries).
#pragma once

#include "media_facts.h"

inline constexpr const char media_discoverer_module[] = "libmedia_discoverer.so";

extern "C" {
// The facts of the media file at host_path; none (no tracks) when it cannot
// be read as media.
typedef void (*media_discoverer_examine_function)(const char *host_path, media_facts *facts);
void media_discoverer_examine(const char *host_path, media_facts *facts);
}
