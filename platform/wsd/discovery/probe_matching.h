// Whether a Probe asks for this device: its Types and Scopes against the
// device's, by the WS-Discovery matching rules.
#pragma once

#include <string>
#include <vector>

#include "stdsoap2.h"

// A QName as gSOAP hands it over ("prefix:name", the prefix one of table's,
// or "\"URI\":name" for a namespace the table lacks) in expanded form
// "{URI}name"; an unknown prefix keeps "{prefix:}name", which no namespace
// equals.
std::string qname_expanded(const char *qname, const struct Namespace *table);

// probe_types is the Probe's whitespace separated QName list (NULL or empty:
// any type). TRUE when every type it names is among device_types (expanded
// form).
bool probe_types_match(const char *probe_types, const std::vector<std::string> &device_types,
                       const struct Namespace *table);

// The default rule: probe_scope is device_scope, or the same scheme and
// authority (case-insensitively) with its path segments the first segments of
// device_scope's. A scope with "." or ".." segments, a query or a fragment
// matches only itself.
bool scope_prefix_matches(const std::string &probe_scope, const std::string &device_scope);

// probe_scopes is the Probe's whitespace separated URI list (NULL or empty:
// any scope), match_by its MatchBy (NULL: the default rule). TRUE when each
// of the Probe's scopes matches one of device_scopes; FALSE for a rule this
// device does not know.
bool probe_scopes_match(const char *probe_scopes, const char *match_by,
                        const std::vector<std::string> &device_scopes);
