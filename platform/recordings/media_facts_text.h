// Media facts as the probe hands them over: one line "duration US", then one
// line per track "track TYPE WIDTH HEIGHT FRAME_RATE BITRATE CODEC", TYPE
// being video, audio or other.
#pragma once

#include <string>

#include "media_facts.h"

std::string media_facts_format(const media_facts &facts);

// FALSE when text is not in that form; *facts is then left as it was.
bool media_facts_parse(const char *text, media_facts *facts);
