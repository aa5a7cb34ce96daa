/*
 * Checks the same replay capabilities in two forms: the gSOAP record with its DOM tree, and the
 * XML element parsed from its serialisation. Both checks compare the recording attributes with one
 * shared list, so the two forms are held to the same values. A failed ASSERT ends only the helper
 * it stands in, and the calling test goes on.
 */
#include "capabilities_expectations.h"

#include <gtest/gtest.h>

#include "recording_host.h"

const attribute_list expected_recording_attributes = {
    {"MaxStringLength", "4096"},    {"DynamicTracks", "false"},  {"DynamicRecordings", "true"},
    {"MediaProfileSource", "true"}, {"ReceiverSource", "false"},
};

attribute_list dom_attributes(const struct soap_dom_element *element)
{
    attribute_list attributes;
    // A null name or text becomes "(null)", as a std::string must not be built from a null
    // pointer; the gap then shows up as an ordinary mismatch.
    for (const struct soap_dom_attribute *attribute = element->atts; attribute; attribute = attribute->next)
        attributes.emplace_back(attribute->name ? attribute->name : "(null)",
                                attribute->text ? attribute->text : "(null)");
    return attributes;
}

std::vector<const struct soap_dom_element *> dom_children(const struct soap_dom_element *element)
{
    std::vector<const struct soap_dom_element *> children;
    for (const struct soap_dom_element *child = element->elts; child; child = child->next)
        children.push_back(child);
    return children;
}

void expect_replay_capabilities(const struct trp__Capabilities *capabilities)
{
    ASSERT_NE(capabilities, nullptr);
    EXPECT_FALSE(capabilities->ReversePlayback);
    // The flag is an optional member held by pointer, so it must be there before its value is
    // read.
    ASSERT_NE(capabilities->RTP_USCORERTSP_USCORETCP, nullptr);
    EXPECT_TRUE(*capabilities->RTP_USCORERTSP_USCORETCP);
    ASSERT_NE(capabilities->SessionTimeoutRange, nullptr);
    EXPECT_STREQ(capabilities->SessionTimeoutRange, "0 4294967295");

    ASSERT_EQ(capabilities->__size, 1);
    const struct soap_dom_element *extension = capabilities->__any;
    ASSERT_NE(extension, nullptr);
    EXPECT_STREQ(extension->name, "tt:CapabilitiesExtension");
    // The prefix is part of the name itself, and no namespace string is set beside it.
    EXPECT_EQ(extension->nstr, nullptr);
    EXPECT_EQ(extension->atts, nullptr);
    EXPECT_EQ(extension->text, nullptr);

    const auto children = dom_children(extension);
    ASSERT_EQ(children.size(), 1u);
    const struct soap_dom_element *recording = children.front();
    EXPECT_STREQ(recording->name, "RecordingCapabilities");
    EXPECT_EQ(recording->nstr, nullptr);
    // The link up must match the link down, or code that walks from child to parent would go
    // astray.
    EXPECT_EQ(recording->prnt, extension);
    EXPECT_EQ(recording->elts, nullptr);
    EXPECT_EQ(dom_attributes(recording), expected_recording_attributes);
}

void expect_replay_capabilities_xml(const xml_element &capabilities)
{
    EXPECT_EQ(capabilities.name, "trp:Capabilities");
    // Unqualified, and RTP_RTSP_TCP with underscores: clients look for exactly
    // these names. No RTSPWebSocketUri.
    const attribute_list expected = {
        {"ReversePlayback", "false"}, {"SessionTimeoutRange", "0 4294967295"}, {"RTP_RTSP_TCP", "true"}};
    // Namespace declarations are left out of the comparison, so the serialiser may put them on
    // this element.
    EXPECT_EQ(plain_attributes(capabilities), expected);

    ASSERT_EQ(capabilities.children.size(), 1u);
    const xml_element &extension = capabilities.children.front();
    EXPECT_EQ(extension.name, "tt:CapabilitiesExtension");
    EXPECT_TRUE(plain_attributes(extension).empty());

    ASSERT_EQ(extension.children.size(), 1u);
    const xml_element &recording = extension.children.front();
    EXPECT_EQ(recording.name, "RecordingCapabilities");
    // Here all attributes are compared, so even a namespace declaration on this element would
    // fail.
    EXPECT_EQ(recording.attributes, expected_recording_attributes);
    EXPECT_TRUE(recording.children.empty());
}

std::string capabilities_xml(const struct trp__Capabilities *capabilities)
{
    // The casts hide the generated functions' parameter types, so the compiler can't tell when
    // they don't belong to the record's type.
    return test_host::serialize_element(
        capabilities, reinterpret_cast<wsd_soap_serialize_function>(soap_serialize_trp__Capabilities),
        reinterpret_cast<wsd_soap_put_function>(soap_put_trp__Capabilities), "trp:Capabilities");
}
