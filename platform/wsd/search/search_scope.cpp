/*
 * Tests one recording against the two lists of a scope. An empty list restricts nothing, entries
 * within a list are alternatives, and both lists have to accept the recording. With source A and
 * recording r2 named, r2 from source B is left out.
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
        // A null token is skipped because comparing a std::string with a null pointer is
        // undefined.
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

bool search_scope_includes(const tt__SearchScope &scope, const catalogued_recording &recording)
{
    return source_included(scope, recording) && recording_included(scope, recording);
}
