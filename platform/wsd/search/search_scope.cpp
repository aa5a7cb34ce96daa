/*
 * Narrows a list of recordings to the tokens a search may hand out. A recording has to pass both
 * the source test and the recording test, and an empty list in the scope passes everything. The
 * limit is applied during the scan, so the earliest matches in list order are the ones kept.
 */
#include "search_scope.h"

#include <string.h>

namespace {

bool source_included(const tt__SearchScope &scope, const catalogued_recording &recording)
{
    if (scope.__sizeIncludedSources <= 0)
        return true;
    for (int i = 0; i < scope.__sizeIncludedSources; i++)
    {
        const char *token = scope.IncludedSources[i].Token;
        // An entry without a token matches nothing, yet still counts towards the list's size, so a
        // list of such entries excludes every recording.
        if (token && recording.source == token)
            return true;
    }
    return false;
}

bool recording_included(const tt__SearchScope &scope, const catalogued_recording &recording)
{
    if (scope.__sizeIncludedRecordings <= 0)
        return true;
    for (int i = 0; i < scope.__sizeIncludedRecordings; i++)
    {
        const char *token = scope.IncludedRecordings[i];
        if (token && recording.token == token)
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> search_scope_matches(const tt__SearchScope &scope,
                                              const std::vector<catalogued_recording> &recordings,
                                              std::size_t max_matches)
{
    std::vector<std::string> matches;
    for (const catalogued_recording &recording : recordings)
    {
        if (matches.size() >= max_matches)
            break;
        if (source_included(scope, recording) && recording_included(scope, recording))
            matches.push_back(recording.token);
    }
    return matches;
}
