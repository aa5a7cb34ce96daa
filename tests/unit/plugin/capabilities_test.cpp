// capabilities_replay: the record it fills and the XML that record becomes.
#include <gtest/gtest.h>

#include <cstring>

#include "capabilities_expectations.h"
#include "recording_host.h"
#include "service/capabilities.h"
#include "xsoap.h"

namespace {

class capabilities_replay_test : public ::testing::Test
{
  protected:
    // The record is allocated through the context, so no test frees it.
    struct trp__Capabilities *new_record()
    {
        return static_cast<struct trp__Capabilities *>(
            xsoap_malloc0(&context.soap, sizeof(struct trp__Capabilities)));
    }

    test_host::soap_context context;
};

TEST_F(capabilities_replay_test, fills_the_record)
{
    struct trp__Capabilities *record = new_record();
    capabilities_replay(&context.soap, record);
    expect_replay_capabilities(record);
}

TEST_F(capabilities_replay_test, serialises_as_the_replay_capabilities)
{
    struct trp__Capabilities *record = new_record();
    capabilities_replay(&context.soap, record);

    const std::string xml = capabilities_xml(record);
    xml_element root;
    std::string error;
    // The parser's message and the whole XML are printed on failure, as the tree is of no use
    // then.
    ASSERT_TRUE(parse_xml(xml, root, error)) << error << "\n" << xml;
    expect_replay_capabilities_xml(root);
}

TEST_F(capabilities_replay_test, attaches_everything_to_the_context)
{
    // What the record points to must belong to the context, so that it goes when the context's
    // memory is released and needs no clean-up of its own.
    struct trp__Capabilities *record = new_record();
    capabilities_replay(&context.soap, record);

    const struct soap_dom_element *extension = record->__any;
    const struct soap_dom_element *recording = extension->elts;
    // The text in each pair only names the piece in a failure message; the pointer is what is
    // checked.
    const std::vector<std::pair<const char *, const void *>> attached = {
        {"RTP_RTSP_TCP flag", record->RTP_USCORERTSP_USCORETCP},
        {"session timeout range", record->SessionTimeoutRange},
        {"extension element", extension},
        {"extension name", extension->name},
        {"recording element", recording},
        {"recording name", recording->name},
    };
    for (const auto &[what, memory] : attached)
        EXPECT_TRUE(context.owns(memory)) << what;
    for (const struct soap_dom_attribute *attribute = recording->atts; attribute; attribute = attribute->next)
    {
        EXPECT_TRUE(context.owns(attribute)) << attribute->name;
        // Names and values are the library's constants, kept without a copy.
        EXPECT_FALSE(context.owns(attribute->name)) << attribute->name;
        EXPECT_FALSE(context.owns(attribute->text)) << attribute->name;
    }
}

TEST_F(capabilities_replay_test, two_records_share_only_the_constant_texts)
{
    struct trp__Capabilities *first = new_record();
    struct trp__Capabilities *second = new_record();
    capabilities_replay(&context.soap, first);
    capabilities_replay(&context.soap, second);

    // These compare addresses, not texts: equal contents at two places pass as different, which is
    // what keeps the records independent.
    EXPECT_NE(first->RTP_USCORERTSP_USCORETCP, second->RTP_USCORERTSP_USCORETCP);
    EXPECT_NE(first->SessionTimeoutRange, second->SessionTimeoutRange);
    EXPECT_NE(first->__any, second->__any);
    EXPECT_NE(first->__any->name, second->__any->name);
    EXPECT_NE(first->__any->elts, second->__any->elts);
    EXPECT_NE(first->__any->elts->name, second->__any->elts->name);
    EXPECT_NE(first->__any->elts->atts, second->__any->elts->atts);
    // Here the same address is wanted, since both records point at one constant.
    EXPECT_EQ(first->__any->elts->atts->name, second->__any->elts->atts->name);
    EXPECT_EQ(first->__any->elts->atts->text, second->__any->elts->atts->text);

    // Changing one leaves the other as it was.
    *first->RTP_USCORERTSP_USCORETCP = false;
    // Writes into the first record's own buffer, which then reads "9 4294967295"; a shared buffer
    // would change the second record too.
    first->SessionTimeoutRange[0] = '9';
    // Replaces the pointer and leaves the constant behind it alone. The second record must still
    // show "4096" for this attribute.
    first->__any->elts->atts->text = "1";
    expect_replay_capabilities(second);
}

TEST_F(capabilities_replay_test, keeps_the_members_it_does_not_fill)
{
    struct trp__Capabilities *record = new_record();
    // Stands for whatever the caller left in the members the service does not set.
    struct soap_dom_attribute marker_attribute = {};
    // The marker gives the list pointer a value other than null, so clearing or relinking it would
    // be noticed.
    record->__anyAttribute.next = &marker_attribute;
    record->__anyAttribute.nstr = "urn:example";
    record->__anyAttribute.name = "example:marker";
    record->__anyAttribute.text = "kept";
    struct soap_dom_attribute before;
    // Copied byte by byte, padding included, because memcmp below compares the padding as well; a
    // plain assignment need not preserve it.
    std::memcpy(static_cast<void *>(&before), &record->__anyAttribute, sizeof before);

    capabilities_replay(&context.soap, record);

    EXPECT_EQ(std::memcmp(&before, &record->__anyAttribute, sizeof before), 0);
    // Leaving the foreign member alone must not come at the cost of the members the service does
    // fill.
    expect_replay_capabilities(record);
}

} // namespace
