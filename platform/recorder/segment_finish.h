// Finishing a segment that a recorder which ended (SIGKILL, a power cut) left
// as it was being written: its frames play, but its file has no length and no
// index: readers that measure a file before playing it take it for empty, and
// a seek in it lands on the key frame after the time asked. Remuxed, without decoding, into a finished file put in place
// by a rename.
#pragma once

#include <string>

// Rewrites the Matroska file at host_path as a finished one with the same
// frames. false, with the file as it was, when it cannot be read through or
// the new file cannot be written; a truncated last frame is dropped.
bool segment_finish(const std::string &host_path);
