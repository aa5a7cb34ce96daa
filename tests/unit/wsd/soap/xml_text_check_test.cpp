// The pre-check of request bytes: what it refuses, what it must let through
// to the parser, and that it stays inside the bytes it is given.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "xml_text_check.h"

namespace {

// Feeds byte strings to xml_text_check and compares the result: fine, invalid UTF-8, a forbidden
// character or nested too deep. envelope, body_text and nested put the documents together, and
// check hands them over under the depth limit set here unless a test passes its own. One
// parametrised test runs tables of named cases, grouped by what they are about. The tests at the
// end vary the limit and cut a good and a too deep document at every length, to show that a
// partial document gives neither a false alarm nor a lost one.
constexpr unsigned limit = 32;

// An exact-size heap copy, so a read past the end shows under ASan.
xml_text_result check(const std::string &text, unsigned max_depth = limit)
{
    // A std::string keeps a NUL after its last byte, so checking its own buffer would hide a read
    // one byte too far. An empty text gives an array of no elements, whose pointer may be passed
    // on but not read.
    std::unique_ptr<char[]> copy(new char[text.size()]);
    memcpy(copy.get(), text.data(), text.size());
    return xml_text_check(copy.get(), text.size(), max_depth);
}

// Either part may be empty. The fragments can use the prefix t, which is bound on the Envelope,
// and their outermost elements sit at depth 3.
std::string envelope(const std::string &header, const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:t=\"urn:t\">"
           "<env:Header>" +
           header + "</env:Header><env:Body>" + body + "</env:Body></env:Envelope>";
}

// levels nested elements around inner.
std::string nested(unsigned levels, const std::string &inner = "")
{
    // Two levels around x give two opening tags, x and two closing tags; no levels give inner
    // alone.
    std::string open, close;
    for (unsigned i = 0; i < levels; i++)
    {
        open += "<t:e>";
        close += "</t:e>";
    }
    return open + inner + close;
}

// Self-closing, yet it takes up a level at its own place. Inside limit - 3 elements of a body it
// sits at 2 + 29 + 1 = 32, just at the limit; one level further in it is too deep.
constexpr const char *empty_element = "<t:e a='1'/>";

// The text goes in as it is, without escaping, so it can be plain characters, references or
// markup. It sits at depth 4, far below the limit, so the result turns on the text itself.
std::string body_text(const std::string &text)
{
    return envelope("", "<t:Op><t:Name>" + text + "</t:Name></t:Op>");
}

struct text_case
{
    const char *name;
    // A std::string and not a C string, because some documents hold NUL bytes and need their
    // length kept.
    std::string document;
    xml_text_result expected;
};

// GoogleTest appends this to the test's name, so the case names hold only letters, digits and
// underscores and must differ within a table.
std::string case_name(const testing::TestParamInfo<text_case> &info)
{
    return info.param.name;
}

class xml_text_check_of : public testing::TestWithParam<text_case>
{
};

TEST_P(xml_text_check_of, gives_the_expected_result)
{
    EXPECT_EQ(check(GetParam().document), GetParam().expected);
}

// Documents that must pass. The references sit on the edges of what XML allows: D7FF and E000 on
// either side of the surrogates, FFFD just below the two forbidden FFFE and FFFF, and 10FFFF, also
// written as decimal 1114111, as the last code point. Leading zeros do not count, so hexadecimal
// 41 stays the letter A behind any number of them. Inside a comment, CDATA section or processing
// instruction a reference is only text, so even one to NUL is let through.
INSTANTIATE_TEST_SUITE_P(
    good_documents,
    xml_text_check_of,
    testing::Values(
        text_case{"plain", body_text("viewer"), XML_TEXT_OK},
        text_case{"empty", "", XML_TEXT_OK},
        text_case{"byte_order_mark", "\xEF\xBB\xBF" + body_text("x"), XML_TEXT_OK},
        text_case{"tab_cr_lf", body_text("a\tb\r\nc\n"), XML_TEXT_OK},
        text_case{"non_ascii", body_text("\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"), XML_TEXT_OK},
        text_case{"delete_and_c1_controls", body_text("\x7F\xC2\x85\xC2\x9F"), XML_TEXT_OK},
        text_case{"comment_with_reference_and_markup",
                  body_text("<!-- &#0; <t:x> < &#x1F; -> -- -->y"), XML_TEXT_OK},
        text_case{"cdata_with_reference_and_markup", body_text("<![CDATA[<x> &#0; ]] > ]]>"), XML_TEXT_OK},
        text_case{"processing_instruction_with_reference", body_text("<?pi &#0; > ?>y"), XML_TEXT_OK},
        text_case{"attribute_values_with_markup",
                  envelope("", "<t:Op a='>' b=\"/>\" c = '\"&#x41;' d=\"'\"><t:x y='/'/></t:Op>"), XML_TEXT_OK},
        text_case{"allowed_references",
                  body_text("&#9;&#xA;&#13;&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;&#1114111;"
                            "&#x000000000000000000041;&#000000000000000000065;&#xe000;&amp;&lt;"),
                  XML_TEXT_OK},
        // Not character references at all: the parser refuses or keeps them.
        text_case{"malformed_references", body_text("&#; &#x; &#12 &#x1F &#X0; &#x-1; &#-1; &# 0; & #0;"),
                  XML_TEXT_OK},
        text_case{"doctype_with_internal_subset",
                  "<!DOCTYPE env:Envelope [<!ELEMENT a (b)><!ATTLIST a c CDATA #IMPLIED>]>" + body_text("x"),
                  XML_TEXT_OK}),
    case_name);

// The overlong forms ending in AF all encode the slash, which has a one-byte form and may use no
// other. ED A0 80 and ED BF BF would be the surrogates D800 and DFFF, and F4 90 80 80 would be
// 110000, one past the last code point. A raw NUL is reported as invalid UTF-8 and not as a
// forbidden character. Those two cases give their length of 8, since a plain literal would end at
// the NUL.
INSTANTIATE_TEST_SUITE_P(
    invalid_utf8,
    xml_text_check_of,
    testing::Values(text_case{"overlong_two_bytes", body_text("\xC0\xAF"), XML_TEXT_INVALID_UTF8},
                    text_case{"overlong_nul", body_text("\xC0\x80"), XML_TEXT_INVALID_UTF8},
                    text_case{"overlong_three_bytes", body_text("\xE0\x80\xAF"), XML_TEXT_INVALID_UTF8},
                    text_case{"overlong_four_bytes", body_text("\xF0\x80\x80\xAF"), XML_TEXT_INVALID_UTF8},
                    text_case{"high_surrogate", body_text("\xED\xA0\x80"), XML_TEXT_INVALID_UTF8},
                    text_case{"low_surrogate", body_text("\xED\xBF\xBF"), XML_TEXT_INVALID_UTF8},
                    text_case{"past_10FFFF", body_text("\xF4\x90\x80\x80"), XML_TEXT_INVALID_UTF8},
                    text_case{"lead_byte_F5", body_text("\xF5\x80\x80\x80"), XML_TEXT_INVALID_UTF8},
                    text_case{"bytes_FE_FF", body_text("\xFE\xFF"), XML_TEXT_INVALID_UTF8},
                    text_case{"lone_continuation", body_text("a\x80"), XML_TEXT_INVALID_UTF8},
                    text_case{"sequence_cut_short", body_text("\xE2\x82z"), XML_TEXT_INVALID_UTF8},
                    text_case{"truncated_at_end", "<a>\xE2\x82", XML_TEXT_INVALID_UTF8},
                    text_case{"raw_nul", body_text(std::string("viewer\0x", 8)), XML_TEXT_INVALID_UTF8},
                    text_case{"raw_nul_in_comment", envelope(std::string("<!--\0-->", 8), ""),
                              XML_TEXT_INVALID_UTF8}),
    case_name);

// Well-formed UTF-8 or references whose character XML 1.0 does not allow: below 20 hexadecimal
// only tab, line feed and carriage return are permitted. Decimal 57343 is DFFF, the last
// surrogate, and 1114112 is 110000. The reference with a hundred leading zeros is refused for its
// value 1, not for its length. References in attribute values and in a document type's entity
// declaration count like those in text.
INSTANTIATE_TEST_SUITE_P(
    forbidden_characters,
    xml_text_check_of,
    testing::Values(
        text_case{"raw_01", body_text("\x01"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"raw_08", body_text("\x08"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"raw_0B", body_text("\x0B"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"raw_0C", body_text("\x0C"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"raw_1F", body_text("\x1F"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"raw_FFFE", body_text("\xEF\xBF\xBE"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"raw_FFFF", body_text("\xEF\xBF\xBF"), XML_TEXT_FORBIDDEN_CHARACTER},
        // Raw characters count everywhere, comments included.
        text_case{"raw_in_comment", envelope("<!-- \x01 -->", ""), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"raw_in_cdata", body_text("<![CDATA[\x1B]]>"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"nul_reference_cuts_text", body_text("viewer&#0;x"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"hex_nul_reference", body_text("&#x0;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"decimal_control", body_text("&#8;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"hex_control", body_text("&#x1F;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"hex_upper_digits", body_text("&#x1f;&#x1F;&#xB;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"hex_FFFE", body_text("&#xFFFE;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"decimal_FFFF", body_text("&#65535;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"surrogate_reference", body_text("&#xD800;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"last_surrogate_reference", body_text("&#57343;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"past_10FFFF_hex", body_text("&#x110000;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"past_10FFFF_decimal", body_text("&#1114112;"), XML_TEXT_FORBIDDEN_CHARACTER},
        // 2^32 + 65 and 2^64 + 65 would wrap to 'A' in a counter that does not saturate.
        text_case{"wraps_32_bits", body_text("&#4294967361;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"wraps_32_bits_hex", body_text("&#x100000041;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"wraps_64_bits_hex", body_text("&#x10000000000000041;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"many_digits", body_text("&#" + std::string(5000, '9') + ";"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"many_hex_digits", body_text("&#x" + std::string(5000, 'F') + ";"),
                  XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"leading_zeros", body_text("&#x" + std::string(100, '0') + "1;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"in_attribute_value", envelope("", "<t:Op a=\"x&#0;\"/>"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"in_attribute_value_with_markup", envelope("", "<t:Op a='>&#1;'/>"),
                  XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"in_header", envelope("<t:H>&#x1;</t:H>", ""), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"after_comment", body_text("<!-- a -->&#0;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"after_cdata", body_text("<![CDATA[a]]>&#0;"), XML_TEXT_FORBIDDEN_CHARACTER},
        text_case{"in_doctype", "<!DOCTYPE a [<!ENTITY e \"&#0;\">]><a/>", XML_TEXT_FORBIDDEN_CHARACTER}),
    case_name);

// Envelope is depth 1, Header and Body 2: a part holds limit - 2 levels.
INSTANTIATE_TEST_SUITE_P(
    depth,
    xml_text_check_of,
    testing::Values(
        text_case{"body_at_limit", envelope("", nested(limit - 2)), XML_TEXT_OK},
        text_case{"body_one_over", envelope("", nested(limit - 1)), XML_TEXT_TOO_DEEP},
        text_case{"header_at_limit", envelope(nested(limit - 2), ""), XML_TEXT_OK},
        text_case{"header_one_over", envelope(nested(limit - 1), ""), XML_TEXT_TOO_DEEP},
        text_case{"header_far_over", envelope(nested(5400), ""), XML_TEXT_TOO_DEEP},
        text_case{"self_closing_at_limit", envelope("", nested(limit - 3, empty_element)), XML_TEXT_OK},
        text_case{"self_closing_one_over", envelope("", nested(limit - 2, empty_element)), XML_TEXT_TOO_DEEP},
        text_case{"header_and_body_each_at_limit", envelope(nested(limit - 2), nested(limit - 2)), XML_TEXT_OK},
        // Siblings and closed elements do not add up.
        text_case{"many_siblings_at_limit",
                  envelope("", nested(limit - 3, [] {
                      // A thousand pairs, each made of an element that opens and closes and a
                      // self-closing one, all at depth 2 + 29 + 1 = 32. Had the count kept a
                      // single level from any of them, the next sibling would go over the limit.
                      std::string siblings;
                      for (int i = 0; i < 1000; i++)
                          siblings += nested(1) + empty_element;
                      return siblings;
                  }())),
                  XML_TEXT_OK},
        // Closing tags with nothing open neither buy extra depth nor spend it.
        text_case{"stray_closings_then_at_limit", "</a></a></a></a>" + envelope("", nested(limit - 2)), XML_TEXT_OK},
        text_case{"stray_closings_then_one_over", "</a></a></a></a>" + envelope("", nested(limit - 1)),
                  XML_TEXT_TOO_DEEP},
        // Markup that is not elements does not count.
        text_case{"markup_in_comment_cdata_pi_at_limit",
                  envelope("", nested(limit - 2, "<!--" + nested(10) + "--><![CDATA[" + nested(10) +
                                                     "]]><?pi <a><b> ?><!DOCTYPE x [<a><b>]>")),
                  XML_TEXT_OK},
        text_case{"quoted_gt_does_not_end_tag_early",
                  envelope("", nested(limit - 3, "<t:e a='/>'><t:e/></t:e>")), XML_TEXT_TOO_DEEP},
        text_case{"quoted_gt_then_closing_at_limit",
                  envelope("", nested(limit - 3, "<t:e a='/>' b=\"x>\"></t:e><t:e/>")), XML_TEXT_OK}),
    case_name);

// Broken markup is the parser's: the check ends, and reports only what it
// saw complete.
INSTANTIATE_TEST_SUITE_P(
    broken_markup,
    xml_text_check_of,
    testing::Values(text_case{"lone_lt", "<", XML_TEXT_OK},
                    text_case{"open_declaration", "<!", XML_TEXT_OK},
                    text_case{"open_comment", "<a><!-- &#0;", XML_TEXT_OK},
                    text_case{"open_cdata", "<a><![CDATA[&#0;", XML_TEXT_OK},
                    text_case{"open_pi", "<?xml &#0;", XML_TEXT_OK},
                    text_case{"open_closing_tag", "<a></", XML_TEXT_OK},
                    text_case{"open_quote", "<a b='>&#65;", XML_TEXT_OK},
                    text_case{"open_quote_with_bad_reference", "<a b=\"&#0;", XML_TEXT_FORBIDDEN_CHARACTER},
                    text_case{"open_doctype", "<!DOCTYPE [<<<>", XML_TEXT_OK},
                    text_case{"lone_amp", "&", XML_TEXT_OK},
                    text_case{"reference_start", "&#", XML_TEXT_OK},
                    text_case{"hex_reference_start", "&#x", XML_TEXT_OK},
                    text_case{"reference_no_semicolon", "&#0", XML_TEXT_OK},
                    text_case{"gt_only", ">>>", XML_TEXT_OK}),
    case_name);

TEST(xml_text_check_limit, applies_as_given)
{
    const std::string document = nested(5);
    // The limit is the deepest level still allowed: five levels pass with 5 and fail with 4. With
    // a limit of 0 even a single self-closing element is too deep.
    EXPECT_EQ(check(document, 5), XML_TEXT_OK);
    EXPECT_EQ(check(document, 4), XML_TEXT_TOO_DEEP);
    EXPECT_EQ(check("<a/>", 0), XML_TEXT_TOO_DEEP);
}

// A good document cut anywhere: never a read past the cut; only a cut inside
// a multi-byte sequence is invalid, and no other fault is invented.
TEST(xml_text_check_truncated, good_document_cut_at_every_length)
{
    // Brings together what a cut could upset: a byte order mark, a closing bracket inside quotes,
    // references both live and inside comment, CDATA and processing instruction, and characters of
    // two, three and four bytes.
    const std::string document =
        "\xEF\xBB\xBF" + envelope("<t:H a='>'>\xC3\xA9<!-- &#0; --></t:H>",
                                  "<t:Op b=\"/>\">&#x10FFFF;&#1114111;\xF0\x9F\x98\x80<![CDATA[<x> &#0;]]>"
                                  "<?pi &#1; ?><t:e/>\xE6\x97\xA5</t:Op>");
    // The whole document has to pass first, so that a failure below can only come from the cut.
    ASSERT_EQ(check(document), XML_TEXT_OK);
    // Runs from the empty document up to and including the full length.
    for (size_t length = 0; length <= document.size(); length++)
    {
        const std::string cut = document.substr(0, length);
        // The first byte left out decides: if its top bits are 10 it continues a character, so the
        // cut went through that character. For C3 A9, a cut between the two leaves out A9, and A9
        // masked with C0 is 80, so the result must be invalid UTF-8. A cut before C3 falls between
        // characters, and at full length nothing is left out.
        const bool on_boundary =
            length == document.size() || (static_cast<unsigned char>(document[length]) & 0xC0) != 0x80;
        EXPECT_EQ(check(cut), on_boundary ? XML_TEXT_OK : XML_TEXT_INVALID_UTF8) << "cut at " << length;
    }
}

// A document too deep, cut anywhere: once the cut holds the level too many,
// it stays too deep; before that it is fine.
TEST(xml_text_check_truncated, deep_document_cut_at_every_length)
{
    // 31 levels inside the Body reach depth 33, one more than allowed. The text is plain ASCII, so
    // no cut can split a character and only two results are possible.
    const std::string document = envelope("", nested(limit - 1));
    // The last opening tag is the innermost one, as only closing tags come after it and those do
    // not match the pattern.
    const size_t deepest = document.rfind("<t:e>");
    ASSERT_EQ(check(document), XML_TEXT_TOO_DEEP);
    for (size_t length = 0; length <= document.size(); length++)
    {
        const xml_text_result result = check(document.substr(0, length));
        // The level counts once its tag is complete: with the closing bracket cut off, at deepest
        // + 4, the document still passes, and from deepest + 5 on it is too deep. Closing tags
        // further along do not take that back.
        EXPECT_EQ(result, length >= deepest + strlen("<t:e>") ? XML_TEXT_TOO_DEEP : XML_TEXT_OK) << "cut at "
                                                                                                 << length;
    }
}

}  // namespace
