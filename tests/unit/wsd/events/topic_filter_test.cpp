#include "topic_filter.h"

#include <gtest/gtest.h>

namespace {

const char concrete_set[] = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
const char concrete[] = "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete";
const char simple[] = "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Simple";

const char create[] = "RecordingConfig/CreateRecording";
const char state[] = "RecordingHistory/Recording/State";
const char track_state[] = "RecordingHistory/Track/State";

TEST(TopicFilter, PassesTheTopicsItsExpressionNames)
{
    struct example
    {
        const char *dialect;
        const char *expression;
        std::vector<const char *> passing;
    };
    const example examples[] = {
        {concrete_set, "tns1:RecordingConfig/CreateRecording", {create}},
        {concrete_set, "tns1:RecordingConfig", {}},
        {concrete_set, "tns1:RecordingHistory//.", {state, track_state}},
        {concrete_set, " tns1:RecordingConfig//. | tns1:RecordingHistory/Track/State ", {create, track_state}},
        {concrete_set, "tns1:RecordingHistory/*/State", {state, track_state}},
        {concrete_set, "other:RecordingConfig/CreateRecording", {create}},
        {concrete, "tns1:RecordingHistory/Recording/State", {state}},
        {simple, "tns1:RecordingHistory", {state, track_state}},
    };
    for (const example &each : examples)
    {
        topic_filter filter;
        std::string reason;
        ASSERT_TRUE(topic_filter_parse(each.dialect, each.expression, &filter, &reason)) << each.expression;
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
        EXPECT_FALSE(topic_filter_parse(dialect, expression, &filter, &reason)) << expression;
        EXPECT_FALSE(reason.empty());
    }
}

} // namespace
