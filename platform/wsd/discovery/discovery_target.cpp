/*
 * Builds the device's discovery data once, in two forms: space-separated text to put into
 * messages, and separate items to match Probes against.
 */
#include "discovery_target.h"

#include "discovery_namespaces.h"
#include "probe_matching.h"

namespace {

std::string joined(const std::vector<std::string> &items)
{
    std::string text;
    for (const std::string &item : items)
        text.append(text.empty() ? "" : " ").append(item);
    return text;
}

} // namespace

discovery_target discovery_target_make(std::string endpoint_reference, std::vector<std::string> scopes,
                                       const std::vector<std::string> &xaddrs)
{
    discovery_target target;
    target.endpoint_reference = std::move(endpoint_reference);
    const std::vector<std::string> types = {"tds:Device", "dn:NetworkVideoTransmitter"};
    target.types = joined(types);
    for (const std::string &type : types)
        target.type_names.push_back(qname_expanded(type.c_str(), discovery_namespaces));
    // Must precede the move below, which empties scopes.
    target.scopes_text = joined(scopes);
    target.scopes = std::move(scopes);
    target.xaddrs_text = joined(xaddrs);
    return target;
}
