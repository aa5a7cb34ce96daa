// Topic expressions of the Concrete, ConcreteSet and Simple dialects (WS-Topics
// and ONVIF's ConcreteSet): alternatives joined by '|', each a path of topic
// names from the root, '*' for any one name, a trailing "//." for the topic
// and all below it. Prefixes are read as naming the ONVIF topic namespace,
// the only one the device's topics are in.
#pragma once

#include <string>
#include <vector>

struct topic_filter
{
    struct alternative
    {
        std::vector<std::string> names; // prefixes dropped
        bool with_descendants = false;
    };
    std::vector<alternative> alternatives; // none: every topic passes
    bool passes(const std::string &topic) const;
};

// TRUE for the dialects topic_filter_parse reads.
bool topic_dialect_known(const char *dialect);

// FALSE with *reason set when dialect is unknown or the expression does not
// follow it.
bool topic_filter_parse(const char *dialect, const char *expression, topic_filter *filter, std::string *reason);
