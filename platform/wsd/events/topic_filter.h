// Topic expressions of the Concrete, ConcreteSet and Simple dialects (WS-Topics
// and ONVIF's ConcreteSet): alternatives joined by '|', each a path of topic
// names from the root, '*' for any one name, a trailing "//." for the topic
// and all below it. Names are QNames resolved against the namespaces in scope
// where the expression was written, as WS-Topics has them: the device's
// topics are all in ONVIF's topic namespace, so a name in any other (a prefix
// bound elsewhere or not at all) makes the expression invalid. A child's
// unprefixed name is in its root's namespace.
#pragma once

#include <map>
#include <string>
#include <vector>

// The namespace each prefix is bound to, "" the key of the default namespace.
using namespace_bindings = std::map<std::string, std::string>;

struct topic_filter
{
    struct alternative
    {
        std::vector<std::string> names; // local names
        bool with_descendants = false;
    };
    std::vector<alternative> alternatives; // none: every topic passes
    bool passes(const std::string &topic) const;
};

// TRUE for the dialects topic_filter_parse reads.
bool topic_dialect_known(const char *dialect);

// FALSE with *reason set when dialect is unknown, the expression does not
// follow it or names a topic outside ONVIF's topic namespace. in_scope: the
// bindings where the expression was written.
bool topic_filter_parse(const char *dialect, const char *expression, const namespace_bindings &in_scope,
                        topic_filter *filter, std::string *reason);
