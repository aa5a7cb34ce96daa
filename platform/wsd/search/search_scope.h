// Which recordings a FindRecordings scope takes in: every one when the scope
// names nothing; else those from one of its IncludedSources (Source=) and,
// when it names recordings too, among its IncludedRecordings.
#pragma once

#include "recording_catalog.h"
#include "soapH.h"

bool search_scope_includes(const tt__SearchScope &scope, const catalogued_recording &recording);
