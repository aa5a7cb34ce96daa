/*
 * Decides whether a Probe's types and scopes describe this device. Types are compared as expanded
 * names, so the prefix written in the message does not matter. Scopes are compared by the rule
 * MatchBy selects, by default a prefix match on whole path segments. In both lists each item asked
 * for must be found, so an empty list matches.
 */
#include "probe_matching.h"

#include <glib.h>
#include <string.h>

#include <algorithm>
#include <string_view>

#include "split_blanks.h"

namespace {

// The rule names of the 2005/04 draft; the 1.1 standard's RFC 3986 rule is
// the same prefix rule.
const char rule_rfc2396[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc2396";
const char rule_rfc3986[] = "http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01/rfc3986";
const char rule_strcmp[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0";

const char *namespace_of_prefix(const struct Namespace *table, std::string_view prefix)
{
    for (const struct Namespace *entry = table; entry && entry->id; entry++)
        if (prefix == entry->id)
            return entry->ns;
    return nullptr;
}

// The views point into the string that was split, which must outlive this struct.
struct split_uri
{
    std::string_view scheme;
    std::string_view authority;
    std::vector<std::string_view> segments;
};

// FALSE for a URI without "scheme://", or with a query, fragment or dot
// segment: those compare as whole strings only.
bool split_hierarchical(std::string_view uri, split_uri *out)
{
    const size_t scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0 ||
        uri.find_first_of("?#") != std::string_view::npos)
        return false;
    out->scheme = uri.substr(0, scheme_end);
    std::string_view rest = uri.substr(scheme_end + 3);
    // Without a slash authority_end is npos: the authority takes all that is left and the path is
    // empty. Otherwise rest keeps its leading slash, which the loop relies on when it strips one
    // character per round.
    const size_t authority_end = rest.find('/');
    out->authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    out->segments.clear();
    while (!rest.empty())
    {
        rest.remove_prefix(1); // the '/'
        const size_t end = rest.find('/');
        const std::string_view segment = rest.substr(0, end);
        if (segment == "." || segment == "..")
            return false;
        // An empty segment (a trailing or doubled '/') adds nothing to the path.
        if (!segment.empty())
            out->segments.push_back(segment);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    return true;
}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    // The sizes are compared first because the views are not null-terminated and the comparison
    // reads a.size() bytes from both.
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

std::string qname_expanded(const char *qname, const struct Namespace *table)
{
    const std::string_view text(qname);
    // A quoted URI contains colons itself, so it is handled before the search for the first colon.
    // "urn:x":Device, quotes included, becomes {urn:x}Device.
    if (!text.empty() && text.front() == '"')
    {
        const size_t close = text.find('"', 1);
        if (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == ':')
            return "{" + std::string(text.substr(1, close - 1)) + "}" + std::string(text.substr(close + 2));
    }
    const size_t colon = text.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
    const std::string_view local = colon == std::string_view::npos ? text : text.substr(colon + 1);
    const char *uri = namespace_of_prefix(table, prefix);
    // With no entry for the prefix, foo:Device becomes {foo:}Device, which cannot equal a device
    // type expanded from a known prefix.
    if (!uri)
        return "{" + std::string(prefix) + ":}" + std::string(local);
    return "{" + std::string(uri) + "}" + std::string(local);
}

bool probe_types_match(const char *probe_types, const std::vector<std::string> &device_types,
                       const struct Namespace *table)
{
    for (const std::string &type : split_blanks(probe_types))
        if (std::find(device_types.begin(), device_types.end(), qname_expanded(type.c_str(), table)) ==
            device_types.end())
            return false;
    return true;
}

bool scope_prefix_matches(const std::string &probe_scope, const std::string &device_scope)
{
    if (probe_scope == device_scope)
        return true;
    split_uri probe, device;
    if (!split_hierarchical(probe_scope, &probe) || !split_hierarchical(device_scope, &device))
        return false;
    return equal_ignoring_case(probe.scheme, device.scheme) && equal_ignoring_case(probe.authority, device.authority) &&
           probe.segments.size() <= device.segments.size() &&
           std::equal(probe.segments.begin(), probe.segments.end(), device.segments.begin());
}

bool probe_scopes_match(const char *probe_scopes, const char *match_by,
                        const std::vector<std::string> &device_scopes)
{
    // A missing or empty match_by keeps this default, as do both RFC rule names. An unknown rule
    // fails the whole match, even when no scopes are listed.
    bool (*matches)(const std::string &, const std::string &) = scope_prefix_matches;
    if (match_by && strcmp(match_by, rule_strcmp) == 0)
        matches = [](const std::string &probe, const std::string &device) { return probe == device; };
    else if (match_by && *match_by && strcmp(match_by, rule_rfc2396) != 0 && strcmp(match_by, rule_rfc3986) != 0)
        return false;
    // Different probe scopes may be satisfied by different device scopes; one without a match is
    // enough to refuse.
    for (const std::string &scope : split_blanks(probe_scopes))
        if (std::none_of(device_scopes.begin(), device_scopes.end(),
                         [&](const std::string &device) { return matches(scope, device); }))
            return false;
    return true;
}
