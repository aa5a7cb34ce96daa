// A parsed XML text as a plain tree, so tests can compare what was serialised
// element by element and attribute by attribute, in document order.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct xml_element
{
    std::string name; // as written, prefix included
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<xml_element> children;
    std::string text;
};

// The root element of text; false with *error set when text is no well-formed XML.
bool parse_xml(const std::string &text, xml_element &root, std::string &error);

// The element's attributes other than namespace declarations.
std::vector<std::pair<std::string, std::string>> plain_attributes(const xml_element &element);
