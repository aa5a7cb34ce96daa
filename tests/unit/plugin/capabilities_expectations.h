// What the replay service's capabilities must be, checked on the record and
// on its XML; shared by the tests of every path that produces them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "soapH.h"
#include "xml_tree.h"

using attribute_list = std::vector<std::pair<std::string, std::string>>;

// The RecordingCapabilities attributes, in the order they must appear.
extern const attribute_list expected_recording_attributes;

// The attributes of a DOM element's list, in list order.
attribute_list dom_attributes(const struct soap_dom_element *element);

// The DOM children of an element, in list order.
std::vector<const struct soap_dom_element *> dom_children(const struct soap_dom_element *element);

// Checks a record filled by capabilities_replay.
void expect_replay_capabilities(const struct trp__Capabilities *capabilities);

// Checks a serialised trp:Capabilities element.
void expect_replay_capabilities_xml(const xml_element &capabilities);

// A record serialised with the generated functions as trp:Capabilities.
std::string capabilities_xml(const struct trp__Capabilities *capabilities);
