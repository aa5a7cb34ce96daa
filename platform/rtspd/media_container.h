// Which demuxer reads a recording's file, from its first bytes: parsebin
// finds one too, but plugs a parser of its own behind it and costs a
// session time and memory the known containers need not pay.
#pragma once

// "qtdemux" for MP4 (ISO base media, QuickTime), "matroskademux" for
// Matroska and WebM, nullptr when the file's first bytes say neither (or
// cannot be read). Reads with pread: the descriptor's offset stays.
const char *media_container_demuxer(int media);
