/*
 * Checks which boolean XPath expressions xpath_filter::parse accepts under each of two dialects,
 * and what the resulting filters answer for an XML text. The search_filter dialect is run against
 * a recording description, the item_filter dialect against an event message made of named items. A
 * refused expression gives a null filter and, where the tests check it, a reason; an accepted one
 * gives a filter whose passes() reads the XML text handed to it.
 */
#include "xpath_filter.h"

#include <gtest/gtest.h>

namespace {

// Holds one Source and one Track, of type Video. Its elements carry the tt prefix while the search
// expressions name them without one, so a match here goes by the local name.
const std::string information =
    "<tt:RecordingInformation xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
    "<tt:RecordingToken>Recording-1</tt:RecordingToken>"
    "<tt:Source><tt:SourceId>Camera-1</tt:SourceId><tt:Name>Camera-1</tt:Name><tt:Location></tt:Location>"
    "<tt:Description>Front door</tt:Description><tt:Address></tt:Address></tt:Source>"
    "<tt:Content></tt:Content>"
    "<tt:Track><tt:TrackToken>VideoTrack</tt:TrackToken><tt:TrackType>Video</tt:TrackType>"
    "<tt:Description>H264</tt:Description><tt:DataFrom>2026-12-24T08:00:00Z</tt:DataFrom>"
    "<tt:DataTo>2026-12-24T08:00:03Z</tt:DataTo></tt:Track>"
    "<tt:RecordingStatus>Stopped</tt:RecordingStatus></tt:RecordingInformation>";

TEST(SearchFilter, EvaluatesExpressionsOfTheDialect)
{
    // Several rows are false for a structural reason. SourceId is a sibling of Name, not its
    // child, so Name[SourceId = ...] finds nothing. TrackType is an element, so @TrackType doesn't
    // match it. The text has no SimpleItem at all, so that row is false whatever its predicate
    // says and mainly shows that attributes, not() and < are read.
    const std::pair<const char *, bool> expressions[] = {
        {"boolean(//Track[TrackType = \"Video\"])", true},
        {"boolean(//Track[TrackType = \"Audio\"])", false},
        {"boolean(//Source[Description='Front door'])", true},
        {"boolean(//Source/Name[SourceId = \"Camera-1\"])", false},
        {"boolean(//RecordingInformation/Track[TrackToken != \"VideoTrack\"])", false},
        {"contains(//Source/Description, \"door\")", true},
        {"contains(/RecordingInformation/RecordingToken, \"-2\")", false},
        {"not(boolean(//Track[TrackType = \"Video\"]))", false},
        {"boolean(//Track[TrackType = \"Audio\"]) or boolean(//Source[Name = \"Camera-1\"])", true},
        {"boolean(//Track[TrackType = \"Audio\"]) or boolean(//Source[Name = \"Camera-1\"]) and "
         "boolean(//Track[TrackType = \"Audio\"])",
         false},
        {"(boolean(//Track[TrackType = \"Video\"]))and(boolean(//Source[Name = \"Camera-1\"]))", true},
        {"boolean(//SimpleItem[@Name = \"RecordingToken\" and not(@Value < \"2\")])", false},
        {"boolean(//Track[@TrackType = \"Video\"])", false},
    };
    for (const auto &[expression, passes] : expressions)
    {
        std::string reason;
        const auto filter = xpath_filter::parse(xpath_dialect::search_filter, expression, &reason);
        // Must stop the test on null, because the next check dereferences the filter.
        ASSERT_NE(filter, nullptr) << expression << ": " << reason;
        EXPECT_EQ(filter->passes(information), passes) << expression;
    }
}

TEST(SearchFilter, RefusesWhatTheDialectDoesNotAllow)
{
    // Both are built around a shape that is accepted when short and flat, so only the 40 nested
    // parentheses or the 5000-character literal can be the cause of refusal.
    const std::string deep = std::string(40, '(') + "boolean(//Track[TrackType = \"Video\"])" + std::string(40, ')');
    const std::string long_literal = "boolean(//Track[TrackType = \"" + std::string(5000, 'x') + "\"])";
    // Literals with \x04 or \xff are split in two because a hex escape takes in every hex digit
    // after it: joined up, the d and e of deo would become part of the escape. XML 1.0 does not
    // allow the first character, and the second byte never occurs in valid UTF-8.
    const std::string refused[] = {
        "",
        "true()",
        "//Track",
        "boolean(//Track)",
        "boolean(//Track[TrackType])",
        "boolean(//Track[TrackType = Video])",
        "boolean(//Track[TrackType = \"Video])",
        "boolean(/Track[TrackType = \"Video\"])",
        "boolean(//Track[TrackType = \"Video\"] | //Source)",
        "boolean(//Track[TrackType = \"Video\"]) and",
        "boolean(//Track[TrackType = \"Video\"]) xor boolean(//Track[TrackType = \"Video\"])",
        "count(//Track) > 0",
        "contains(//Source/Name, Name)",
        "boolean(//tt:Track[TrackType = \"Video\"])",
        "boolean(//SimpleItem[@Name != \"x\"])",
        "boolean(//SimpleItem[Name = \"x\"])",
        "boolean(//Track[TrackType = \"Video\"][1])",
        "boolean(//Source/Name[. = \"x\"])",
        "document(\"/etc/passwd\")",
        "boolean(//Track[TrackType = $x])",
        "boolean(//Track[TrackType = \"Vi\x04" "deo\"])",
        "boolean(//Track[TrackType = \"Vi\xff" "deo\"])",
        "boolean(//Track[TrackType = \"\xef\xbf\xbe\"])",
        deep,
        long_literal,
    };
    for (const std::string &expression : refused)
    {
        std::string reason;
        // Cuts the expression to 80 characters in a failure message, which keeps the
        // 5000-character literal from flooding the output.
        EXPECT_EQ(xpath_filter::parse(xpath_dialect::search_filter, expression.c_str(), &reason), nullptr) << expression.substr(0, 80);
        EXPECT_FALSE(reason.empty());
    }
    std::string reason;
    EXPECT_EQ(xpath_filter::parse(xpath_dialect::search_filter, nullptr, &reason), nullptr);
}

TEST(SearchFilter, InformationThatDoesNotReadPassesNothing)
{
    std::string reason;
    // The negation is what makes this test tell something. A plain boolean() would be false for
    // unreadable text anyway, but not() over a missing Track is true, so a false answer shows that
    // unreadable text is not treated as a text without tracks.
    const auto filter = xpath_filter::parse(xpath_dialect::search_filter, "not(boolean(//Track[TrackType = \"Video\"]))", &reason);
    ASSERT_NE(filter, nullptr);
    // Cuts the description before its Track and closes the root again, which leaves well-formed
    // XML. The filter passes it, so the two refusals below come from the broken and the empty
    // text.
    EXPECT_TRUE(filter->passes(information.substr(0, information.find("<tt:Track>")) + "</tt:RecordingInformation>"));
    EXPECT_FALSE(filter->passes("<tt:RecordingInformation"));
    EXPECT_FALSE(filter->passes(""));
}

} // namespace

namespace {

// Written without prefix or namespace declaration, yet both tt:SimpleItem and SimpleItem find its
// items.
const std::string message = "<Message UtcTime=\"2027-01-01T00:00:00Z\"><Source>"
                            "<SimpleItem Name=\"RecordingToken\" Value=\"Recording-1\"/></Source>"
                            "<Data><SimpleItem Name=\"IsRecording\" Value=\"false\"/></Data></Message>";

TEST(ItemFilter, EvaluatesExpressionsOfTheDialect)
{
    // Both conditions in one predicate must hold for the same item, as RecordingToken and
    // Recording-1 do. Conditions on different items take separate boolean() terms joined by and,
    // as in the fourth row.
    const std::pair<const char *, bool> expressions[] = {
        {"boolean(//tt:SimpleItem[@Name=\"RecordingToken\" and @Value=\"Recording-1\"])", true},
        {"boolean(//SimpleItem[@Name=\"RecordingToken\" and @Value=\"Recording-2\"])", false},
        {"not(boolean(//tt:SimpleItem[@Name=\"VideoSourceConfigurationToken\"]))", true},
        {"boolean(//tt:SimpleItem[@Name='IsRecording' and @Value='false']) and "
         "boolean(//tt:SimpleItem[@Name='RecordingToken'])",
         true},
        {"boolean(//tt:ElementItem[@Name=\"x\"]) or boolean(//tt:SimpleItem[(@Value=\"false\")])", true},
    };
    for (const auto &[expression, passes] : expressions)
    {
        std::string reason;
        const auto filter = xpath_filter::parse(xpath_dialect::item_filter, expression, &reason);
        ASSERT_NE(filter, nullptr) << expression << ": " << reason;
        EXPECT_EQ(filter->passes(message), passes) << expression;
    }
}

TEST(ItemFilter, RefusesWhatTheDialectDoesNotAllow)
{
    // Narrower than the search dialect in what it can ask: Source, contains() and < are accepted
    // there and refused here. The tt prefix goes the other way, being refused there and accepted
    // here.
    for (const char *expression : {
             "boolean(//tt:Source[Name = \"x\"])",
             "contains(//Source/Name, \"x\")",
             "boolean(//tt:SimpleItem[@Value != \"x\"])",
             "boolean(//tt:SimpleItem[@Value < \"x\"])",
             "boolean(//a:b:SimpleItem[@Name = \"x\"])",
             "boolean(//tt:Other[@Name = \"x\"])",
             "boolean(//tt:SimpleItem)",
         })
    {
        std::string reason;
        EXPECT_EQ(xpath_filter::parse(xpath_dialect::item_filter, expression, &reason), nullptr) << expression;
    }
}

} // namespace
