/*
 * Checks two steps in turn: topic_filter_parse reads an expression under a dialect URI and a set
 * of prefix bindings, and the topic_filter it fills then decides which topic paths pass. Parsing
 * either succeeds or returns false with a reason. The tests are tables of rows, and every row
 * parses into a fresh filter and reason, so no row can lean on the result of an earlier one.
 */
#include "topic_filter.h"

#include <gtest/gtest.h>

namespace {

const char concrete_set[] = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
const char concrete[] = "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete";
const char simple[] = "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Simple";

// Topic paths as passes() takes them: slash-separated and without a prefix. The namespace matters
// only while an expression is parsed.
const char create[] = "RecordingConfig/CreateRecording";
const char state[] = "RecordingHistory/Recording/State";
const char track_state[] = "RecordingHistory/Track/State";

const char topics[] = "http://www.onvif.org/ver10/topics";
const namespace_bindings tns1_bound = {{"tns1", topics}};

TEST(TopicFilter, PassesTheTopicsItsExpressionNames)
{
    struct example
    {
        const char *dialect;
        const char *expression;
        std::vector<const char *> passing;
    };
    // With concrete_set a bare root names just that topic, so tns1:RecordingConfig passes none of
    // the three paths, while the ending //. takes in what lies below the root. The simple dialect
    // differs: its bare root tns1:RecordingHistory passes both paths under it. The * stands for
    // one level, here Recording or Track. Spaces around the expression and around | are accepted.
    const example examples[] = {
        {concrete_set, "tns1:RecordingConfig/CreateRecording", {create}},
        {concrete_set, "tns1:RecordingConfig", {}},
        {concrete_set, "tns1:RecordingHistory//.", {state, track_state}},
        {concrete_set, " tns1:RecordingConfig//. | tns1:RecordingHistory/Track/State ", {create, track_state}},
        {concrete_set, "tns1:RecordingHistory/*/State", {state, track_state}},
        {concrete, "tns1:RecordingHistory/Recording/State", {state}},
        {simple, "tns1:RecordingHistory", {state, track_state}},
    };
    for (const example &each : examples)
    {
        topic_filter filter;
        std::string reason;
        ASSERT_TRUE(topic_filter_parse(each.dialect, each.expression, tns1_bound, &filter, &reason))
            << each.expression;
        // Filled in the fixed order create, state, track_state, so each expected list must keep
        // that order. The vectors hold char pointers and compare by address, not by text, so
        // expectations have to use the same constants as the loop.
        std::vector<const char *> passing;
        for (const char *topic : {create, state, track_state})
            if (filter.passes(topic))
                passing.push_back(topic);
        EXPECT_EQ(passing, each.passing) << each.expression;
    }
    EXPECT_TRUE(topic_filter().passes(create)) << "no expression passes every topic";
}

TEST(TopicFilter, RefusesWhatItsDialectDoesNotAllow)
{
    // What is allowed depends on the dialect: | is refused under concrete though concrete_set
    // takes it, and simple refuses both a path with / and a wildcard. The rows that use tns1 have
    // it bound, so their refusal can't come from an unknown prefix.
    const std::pair<const char *, const char *> refused[] = {
        {nullptr, "tns1:RecordingConfig"},
        {"urn:unknown", "tns1:RecordingConfig"},
        {concrete_set, ""},
        {concrete_set, "tns1:"},
        {concrete_set, "tns1:A//B"},
        {concrete_set, "tns1:A/"},
        {concrete_set, "tns1:A||tns1:B"},
        {concrete_set, "1tns:A"},
        {concrete_set, "tns1:A[1]"},
        {concrete, "tns1:A|tns1:B"},
        {simple, "tns1:A/B"},
        {simple, "*"},
    };
    for (const auto &[dialect, expression] : refused)
    {
        topic_filter filter;
        std::string reason;
        EXPECT_FALSE(topic_filter_parse(dialect, expression, tns1_bound, &filter, &reason)) << expression;
        EXPECT_FALSE(reason.empty());
    }
}

// A name is in the namespace its prefix is bound to where the expression was
// written, whatever the prefix; an unprefixed root in the default namespace,
// an unprefixed child in its root's.
TEST(TopicFilter, ResolvesPrefixesAgainstTheBindingsInScope)
{
    struct example
    {
        const char *expression;
        namespace_bindings in_scope;
        bool read;
    };
    // Namespaces compare exactly: the same URI with a slash added at its end is another namespace,
    // and the row is refused. One unresolved name refuses a whole union, as the last row shows by
    // repeating an accepted expression without a binding for ev.
    const example examples[] = {
        {"tns1:RecordingConfig/CreateRecording", tns1_bound, true},
        {"ev:RecordingConfig/CreateRecording", {{"ev", topics}}, true},
        {"ev:RecordingConfig/ev:CreateRecording", {{"ev", topics}, {"tns1", "urn:other"}}, true},
        {"RecordingConfig/CreateRecording", {{"", topics}}, true},
        {"tns1:RecordingConfig//.|ev:RecordingHistory//.", {{"tns1", topics}, {"ev", topics}}, true},
        {"tns1:RecordingConfig/CreateRecording", {}, false},
        {"tns1:RecordingConfig/CreateRecording", {{"tns1", "http://www.onvif.org/ver10/topics/"}}, false},
        {"ev:RecordingConfig/CreateRecording", tns1_bound, false},
        {"tns1:RecordingConfig/other:CreateRecording", {{"tns1", topics}, {"other", "urn:other"}}, false},
        {"RecordingConfig/CreateRecording", tns1_bound, false},
        {"RecordingConfig/CreateRecording", {{"", "urn:other"}, {"tns1", topics}}, false},
        {"tns1:RecordingConfig//.|ev:RecordingHistory//.", tns1_bound, false},
    };
    for (const example &each : examples)
    {
        topic_filter filter;
        std::string reason;
        EXPECT_EQ(topic_filter_parse(concrete_set, each.expression, each.in_scope, &filter, &reason), each.read)
            << each.expression << " " << reason;
        if (each.read)
        {
            // The rows that read name CreateRecording, or the whole RecordingHistory and
            // RecordingConfig subtrees, so one of these two paths must pass whichever prefix was
            // used.
            EXPECT_TRUE(filter.passes(create) || filter.passes(state)) << each.expression;
        }
    }
}

} // namespace
