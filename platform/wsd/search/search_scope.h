// Which recordings a FindRecordings scope takes in: every one when the scope
// names nothing; else those from one of its IncludedSources (Source=) and,
// when it names recordings too, among its IncludedRecordings.
#pragma once

#include <string>
#include <vector>

#include "recording_catalog.h"
#include "soapH.h"

// The tokens of the recordings in scope, in the recordings' order, at most
// max_matches of them.
std::vector<std::string> search_scope_matches(const tt__SearchScope &scope,
                                              const std::vector<catalogued_recording> &recordings,
                                              std::size_t max_matches);
