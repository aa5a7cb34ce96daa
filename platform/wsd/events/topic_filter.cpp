/*
 * Parses a topic expression into alternatives and tests topics against them. The text is cut at
 * '|' into alternatives and each of these at '/' into steps, whose prefixes are resolved against
 * the bindings in scope. Only local names are kept, so the namespace is settled while parsing and
 * matching is a plain comparison of names by position. For example, "tns1:Device/Trigger//.", with
 * tns1 bound to the topic namespace, becomes the names Device and Trigger with descendants
 * allowed.
 */
#include "topic_filter.h"

#include <glib.h>
#include <string.h>

namespace {

const char simple_dialect[] = "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Simple";
const char concrete_dialect[] = "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete";
const char concrete_set_dialect[] = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
const char topics_namespace[] = "http://www.onvif.org/ver10/topics";

// Text of blanks alone becomes empty, which is_name later refuses as a step.
std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// An NCName as topics are named, without the characters beyond ASCII that
// no topic of the device has.
bool is_name(const std::string &name)
{
    if (name.empty() || !(g_ascii_isalpha(name[0]) || name[0] == '_'))
        return false;
    for (char c : name)
        if (!(g_ascii_isalnum(c) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

// Invalid and foreign both refuse the expression; they are kept apart so that topic_filter_parse
// can give a different reason for each.
enum class step_read
{
    read,
    invalid,
    foreign, // a name outside the topic namespace
};

// "prefix:Name" or "Name" (or '*' where wildcards are allowed) -> Name. An
// unprefixed root is in the default namespace, an unprefixed child in its
// root's.
step_read read_step(const std::string &step, bool wildcards, bool root, const namespace_bindings &in_scope,
                    std::string *name)
{
    // The wildcard is taken before any namespace lookup, so it needs no binding even as the root.
    // Without wildcards, '*' falls through and is_name refuses it.
    if (wildcards && step == "*")
    {
        *name = step;
        return step_read::read;
    }
    const size_t colon = step.find(':');
    const std::string prefix = colon == std::string::npos ? "" : step.substr(0, colon);
    // An empty prefix, as in ":Name", is refused here and not mistaken for the default namespace.
    if (colon != std::string::npos && !is_name(prefix))
        return step_read::invalid;
    *name = colon == std::string::npos ? step : step.substr(colon + 1);
    // Only the first colon splits the step: "a:b:c" leaves "b:c", which fails because a name holds
    // no colon.
    if (!is_name(*name))
        return step_read::invalid;
    if (colon == std::string::npos && !root)
        return step_read::read;
    // For an unprefixed root the prefix is "", the key of the default namespace, so such a root is
    // read only where that namespace is the topic one.
    const auto bound = in_scope.find(prefix);
    return bound != in_scope.end() && bound->second == topics_namespace ? step_read::read : step_read::foreign;
}

step_read read_alternative(const std::string &text, bool simple, const namespace_bindings &in_scope,
                           topic_filter::alternative *read)
{
    std::string path = trimmed(text);
    // The suffix must go before the split, since its slashes would read as empty steps. A bare
    // "//." has no topic before it, so it is left whole and fails as an empty step.
    if (!simple && path.size() > 3 && path.compare(path.size() - 3, 3, "//.") == 0)
    {
        read->with_descendants = true;
        path.resize(path.size() - 3);
    }
    size_t start = 0;
    while (true)
    {
        const size_t slash = path.find('/', start);
        std::string name;
        // No names stored yet means this step is the root. A doubled or trailing slash gives an
        // empty step, which is refused.
        const step_read step =
            read_step(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start), !simple,
                      read->names.empty(), in_scope, &name);
        if (step != step_read::read)
            return step;
        read->names.push_back(name);
        if (slash == std::string::npos)
            break;
        // A Simple expression is a single root name, so any slash after it ends the reading.
        if (simple)
            return step_read::invalid;
        start = slash + 1;
    }
    // A Simple expression names a root topic and all below it.
    if (simple)
        read->with_descendants = true;
    return step_read::read;
}

} // namespace

// Splits the topic at '/' and accepts it as soon as one alternative matches from the root. Topics
// are compared by local name, so they are expected without prefixes.
bool topic_filter::passes(const std::string &topic) const
{
    if (alternatives.empty())
        return true;
    std::vector<std::string> names;
    for (size_t start = 0;;)
    {
        const size_t slash = topic.find('/', start);
        names.push_back(topic.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    for (const alternative &each : alternatives)
    {
        // A topic shorter than the alternative cannot match, and skipping it keeps names[i] below
        // within range. With A/B and descendants, A/B and A/B/C go on to the comparison but A does
        // not; without descendants only A/B does.
        if (names.size() < each.names.size() || (!each.with_descendants && names.size() != each.names.size()))
            continue;
        bool matched = true;
        for (size_t i = 0; i < each.names.size() && matched; i++)
            matched = each.names[i] == "*" || each.names[i] == names[i];
        if (matched)
            return true;
    }
    return false;
}

bool topic_dialect_known(const char *dialect)
{
    return dialect && (strcmp(dialect, simple_dialect) == 0 || strcmp(dialect, concrete_set_dialect) == 0 ||
                       strcmp(dialect, concrete_dialect) == 0);
}

bool topic_filter_parse(const char *dialect, const char *expression, const namespace_bindings &in_scope,
                        topic_filter *filter, std::string *reason)
{
    const bool simple = dialect && strcmp(dialect, simple_dialect) == 0;
    const bool concrete_set = dialect && strcmp(dialect, concrete_set_dialect) == 0;
    if (!topic_dialect_known(dialect))
    {
        *reason = "The topic expression dialect is unknown";
        return false;
    }
    // A null expression is read as an empty one, which fails as an invalid step; it does not
    // become a filter that passes everything.
    const std::string text = expression ? expression : "";
    size_t start = 0;
    while (true)
    {
        const size_t bar = text.find('|', start);
        if (bar != std::string::npos && !concrete_set)
        {
            *reason = "Only the ConcreteSet dialect joins topics with '|'";
            return false;
        }
        topic_filter::alternative read;
        const step_read alternative = read_alternative(
            text.substr(start, bar == std::string::npos ? std::string::npos : bar - start), simple, in_scope, &read);
        if (alternative != step_read::read)
        {
            *reason = alternative == step_read::foreign
                          ? "The topic expression names a topic outside the ONVIF topic namespace"
                          : "The topic expression is not one of its dialect";
            return false;
        }
        // Alternatives are appended as they are read, so after a refusal the filter may hold the
        // earlier ones. Use it only when the result is true, and start with an empty one.
        filter->alternatives.push_back(read);
        if (bar == std::string::npos)
            return true;
        // A trailing '|' leaves one more, empty alternative to read, and so the expression is
        // refused.
        start = bar + 1;
    }
}
