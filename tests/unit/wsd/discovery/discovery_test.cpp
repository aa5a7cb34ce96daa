// What discovery answers with and to what: scope and type matching, and the
// device service addresses of listeners.
#include <gtest/gtest.h>

#include "discovery_namespaces.h"
#include "probe_matching.h"
#include "xaddrs.h"

namespace {

const char device_scope[] = "onvif://www.onvif.org/type/video_encoder";

// A probe matches when its path segments are the first segments of the device's scope, so "/type"
// matches "/type/video_encoder" while "/typ", a prefix only as text, does not. Scheme and host
// ignore case, path segments do not. A probe containing ".." is refused even though it would
// resolve to a matching path.
TEST(scope_prefix_matches, compares_by_segments)
{
    struct
    {
        const char *probe;
        const char *device;
        bool matches;
    } cases[] = {
        {device_scope, device_scope, true},
        {"onvif://www.onvif.org/type", device_scope, true},
        {"onvif://www.onvif.org/type/", device_scope, true},
        {"onvif://www.onvif.org", device_scope, true},
        {"ONVIF://WWW.ONVIF.ORG/type", device_scope, true},
        {"onvif://www.onvif.org/Type", device_scope, false}, // path segments keep their case
        {"onvif://www.onvif.org/typ", device_scope, false},
        {"onvif://www.onvif.org/type/video_encoder/x", device_scope, false},
        {"onvif://other.example/type", device_scope, false},
        {"http://www.onvif.org/type", device_scope, false},
        {"onvif://www.onvif.org/type/../type", device_scope, false},
        {"onvif://www.onvif.org/type?q", "onvif://www.onvif.org/type?q/x", false},
        {"urn:example:a", "urn:example:a", true}, // no hierarchy: whole strings
        {"urn:example", "urn:example:a", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(scope_prefix_matches(c.probe, c.device), c.matches) << c.probe << " / " << c.device;
}

// No scopes, or only blanks, ask for nothing and so match. Otherwise the list is split at white
// space, a tab as well as a space, and one scope that the device lacks makes the whole probe fail.
TEST(probe_scopes_match, needs_every_scope_under_a_known_rule)
{
    const std::vector<std::string> scopes = {device_scope, "onvif://www.onvif.org/name/cam"};
    EXPECT_TRUE(probe_scopes_match(nullptr, nullptr, scopes));
    EXPECT_TRUE(probe_scopes_match("  ", nullptr, scopes));
    EXPECT_TRUE(probe_scopes_match("onvif://www.onvif.org/type\tonvif://www.onvif.org/name", nullptr, scopes));
    EXPECT_FALSE(probe_scopes_match("onvif://www.onvif.org/type onvif://www.onvif.org/location", nullptr, scopes));
    EXPECT_TRUE(probe_scopes_match(device_scope, "http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0", scopes));
    // The strcmp0 rule compares whole strings, so a prefix that matches under the default rule
    // fails here.
    EXPECT_FALSE(
        probe_scopes_match("onvif://www.onvif.org/type", "http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0",
                           scopes));
    // The scope is exactly the device's own, so it is the unknown rule alone that makes this fail.
    EXPECT_FALSE(probe_scopes_match(device_scope, "urn:example:rule", scopes));
}

// The device's types are held as {namespace}name. A probe may name the namespace by a prefix bound
// in discovery_namespaces or by a quoted URI, and both are compared by namespace and not by
// prefix. An unbound prefix or a name without a namespace matches nothing, and every type asked
// for must be present.
TEST(probe_types_match, resolves_prefixes_and_uri_forms)
{
    const std::vector<std::string> types = {"{http://www.onvif.org/ver10/device/wsdl}Device",
                                            "{http://www.onvif.org/ver10/network/wsdl}NetworkVideoTransmitter"};
    EXPECT_TRUE(probe_types_match(nullptr, types, discovery_namespaces));
    EXPECT_TRUE(probe_types_match("tds:Device dn:NetworkVideoTransmitter", types, discovery_namespaces));
    EXPECT_TRUE(probe_types_match("\"http://www.onvif.org/ver10/device/wsdl\":Device", types, discovery_namespaces));
    EXPECT_FALSE(probe_types_match("\"urn:other\":Device", types, discovery_namespaces));
    EXPECT_FALSE(probe_types_match("unbound:Device", types, discovery_namespaces));
    EXPECT_FALSE(probe_types_match("Device", types, discovery_namespaces));
    EXPECT_FALSE(probe_types_match("tds:Device dn:Printer", types, discovery_namespaces));
}

TEST(device_service_urls, expands_wildcards_to_interface_addresses)
{
    const interface_addresses interfaces = {{"127.0.0.1", "192.0.2.7", "198.51.100.1"}, {"::1", "2001:db8::5"}};
    const std::vector<std::string> urls = device_service_urls(
        {"http://127.0.0.1:8080", "http://0.0.0.0:80", "https://[::]:443", "https://[::1]:8443"}, interfaces);
    const std::vector<std::string> expected = {
        "http://127.0.0.1:8080/onvif/device_service",  "http://192.0.2.7:80/onvif/device_service",
        "http://198.51.100.1:80/onvif/device_service", "https://[2001:db8::5]:443/onvif/device_service",
        "https://[::1]:8443/onvif/device_service",
    };
    EXPECT_EQ(urls, expected);
}

// Loopback is left out of a wildcard only while there is another address of that family to offer.
TEST(device_service_urls, keeps_loopback_when_it_is_all_there_is)
{
    EXPECT_EQ(device_service_urls({"http://0.0.0.0:80"}, {{"127.0.0.1"}, {}}),
              std::vector<std::string>{"http://127.0.0.1:80/onvif/device_service"});
    // With no IPv6 address at all the [::] listener yields nothing; the IPv4 address is not used
    // in its place.
    EXPECT_TRUE(device_service_urls({"http://[::]:80"}, {{"127.0.0.1"}, {}}).empty());
}

} // namespace
