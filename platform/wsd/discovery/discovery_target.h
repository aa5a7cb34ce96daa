// What the device announces and answers with, shared by the discovery loop
// and the wsdd plugin's event handlers (which find it as soap->user).
#pragma once

#include <string>
#include <vector>

struct discovery_target
{
    std::string endpoint_reference;      // urn:uuid:...
    std::string types;                   // QName list, prefixes of discovery_namespaces
    std::vector<std::string> type_names; // the same, expanded "{URI}name"
    std::vector<std::string> scopes;
    std::string scopes_text;             // space separated
    std::string xaddrs_text;             // space separated device service URLs
    // Counts up with each change of what the device offers while it runs.
    unsigned metadata_version = 1;
};

// The target of a device with this endpoint reference, these scopes and these
// device service URLs; its types are tds:Device and dn:NetworkVideoTransmitter.
discovery_target discovery_target_make(std::string endpoint_reference, std::vector<std::string> scopes,
                                       const std::vector<std::string> &xaddrs);
