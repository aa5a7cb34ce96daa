// The media facts of the recordings' files, learnt once per file identity
// (device, inode, size, times) and kept on disk, so that a restart reads them
// back instead of examining every file again. A few long-lived probe helpers
// (probe_helper.h) learn new and changed files in the background, one file
// after the other each; nothing that asks ever waits for a probe unless it
// chooses to wait (media_index_wait). Once a second the files in use are
// looked at again: a file that changed or grew is learnt again, a removed one
// forgotten. A recorded recording's segments list (recorded_media.h) is
// watched alike, but read at once when it changes: it says what it holds.
// Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file_identity.h"
#include "media_facts.h"

struct media_index_setup
{
    std::string kept_path;   // host path of the kept index; "" keeps nothing
    std::string probe_path;  // the media_probe executable; "" for the one built with this library
    unsigned helpers = 1;    // files examined at once
    std::chrono::milliseconds per_file{15000}; // a probe slower than this on a file is ended
};

// Reads the kept index back and starts the helpers. Call once, before
// anything asks.
void media_index_start(const media_index_setup &setup);

// Ends every probe at once, keeps what was learnt and stops the helpers;
// waiters are woken, and nothing waits from then on. Returns within a
// fraction of a second whatever is being learnt; a second call does nothing.
// What was learnt stays readable.
void media_index_stop(void);

struct wanted_media
{
    std::string host_path;
    std::optional<file_identity> identity; // as the file was found; none when it is not there
    // The recording whose segments list host_path is; "" for a media file.
    std::string recorded_token = std::string();
};

// The files now in use, all of them: what they hold is learnt unless it is
// known for that identity; every other file is forgotten.
void media_index_want(const std::vector<wanted_media> &files);

// The facts learnt of each path, NULL for one not learnt yet.
std::vector<std::shared_ptr<const media_facts>> media_index_facts(const std::vector<std::string> &host_paths);

// Looks at the file now rather than at the next round: when it changed since
// its facts were learnt it is learnt again. TRUE when its facts are current.
bool media_index_check(const std::string &host_path);

// Counts every change of what is learnt.
std::uint64_t media_index_generation(void);

// Waits until the generation is past seen, the deadline passes or the index
// stops. TRUE when it moved on.
bool media_index_wait(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);

// FALSE once the index has stopped (or before it started): nothing will be
// learnt, so nothing is worth waiting for.
bool media_index_learning(void);
