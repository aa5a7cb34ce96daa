/*
 * Turns the Filter element gSOAP has read into topic filters and parsed content filters, and tests
 * events against them. Reading goes through the elements in order and stops at the first one it
 * cannot take, with a fault in the form the caller chose. Filters read before a refusal stay in
 * *read, so the result counts only after SOAP_OK. Testing looks at the topics first and writes the
 * event as a small XML text only when there is a content filter to read it.
 */
#include "event_filter.h"

#include <glib.h>
#include <string.h>

#include "base_fault.h"
#include "filter_namespaces.h"
#include "host_faults.h"

namespace {

const char wsnt_namespace[] = "http://docs.oasis-open.org/wsn/b-2";
const char item_filter_dialect[] = "http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter";

// Finds the attribute by its unprefixed name. The text returned belongs to the DOM, and null
// stands for a missing attribute.
const char *dialect_of(const soap_dom_element &element)
{
    for (const soap_dom_attribute *attribute = element.atts; attribute; attribute = attribute->next)
        if (attribute->name && strcmp(attribute->name, "Dialect") == 0)
            return attribute->text;
    return nullptr;
}

void append_items(const char *group, const std::vector<event_item> &items, std::string *xml)
{
    *xml += std::string("<") + group + ">";
    for (const event_item &item : items)
    {
        // Names and values go into quoted attributes, so markup characters must be escaped: an
        // ampersand or a quote in a value would otherwise break the text the content filters read.
        g_autofree gchar *name = g_markup_escape_text(item.name.c_str(), -1);
        g_autofree gchar *value = g_markup_escape_text(item.value.c_str(), -1);
        *xml += std::string("<SimpleItem Name=\"") + name + "\" Value=\"" + value + "\"/>";
    }
    *xml += std::string("</") + group + ">";
}

// The message as the item filter reads it: its items, without namespaces.
std::string message_items_xml(const event_message &message)
{
    std::string xml = "<Message>";
    append_items("Source", message.source, &xml);
    append_items("Data", message.data, &xml);
    return xml + "</Message>";
}

// With invalid_argument only the reason is used; element and extra reach the requester only in the
// WS-BaseNotification form.
int refuse(struct soap *soap, filter_faults faults, const char *element, const char *reason,
           const std::string &extra = "")
{
    if (faults == filter_faults::invalid_argument)
        return soap_fault_invalid_argument(soap, reason);
    return base_fault_record(soap, element, reason, g_get_real_time(), extra);
}

// InvalidFilterFault's UnknownFilter: the QName of the filter refused.
std::string unknown_filter(const soap_dom_element &element)
{
    const char *colon = element.name ? strchr(element.name, ':') : nullptr;
    g_autofree gchar *name = g_markup_escape_text(colon ? colon + 1 : element.name ? element.name : "", -1);
    // A filter without a namespace is named bare. Otherwise the prefix is declared on the
    // UnknownFilter element itself: x:Foo in urn:a is answered as filter:Foo with filter bound to
    // urn:a, whatever prefix the request used.
    if (!element.nstr || !*element.nstr)
        return std::string("<wsnt:UnknownFilter>") + name + "</wsnt:UnknownFilter>";
    g_autofree gchar *space = g_markup_escape_text(element.nstr, -1);
    return std::string("<wsnt:UnknownFilter xmlns:filter=\"") + space + "\">filter:" + name + "</wsnt:UnknownFilter>";
}

} // namespace

// The components combine with AND, topic expressions included, so two expressions with no topic in
// common let nothing pass. A filter with no components passes every message.
bool event_filter::passes(const event_message &message) const
{
    for (const topic_filter &topic : topics)
        if (!topic.passes(message.topic))
            return false;
    if (contents.empty())
        return true;
    // Written once, then shared by the content filters.
    const std::string items = message_items_xml(message);
    for (const auto &content : contents)
        if (!content->passes(items))
            return false;
    return true;
}

int event_filter_read(struct soap *soap, const wsnt__FilterType *filter, filter_faults faults, event_filter *read)
{
    // A request without a filter leaves *read as it was, which for an empty event_filter means
    // that everything passes.
    if (!filter)
        return SOAP_OK;
    // Read only where a topic expression needs them.
    std::vector<namespace_bindings> scopes;
    for (int i = 0; i < filter->__size; i++)
    {
        const soap_dom_element &element = filter->__any[i];
        const bool wsnt = element.nstr && strcmp(element.nstr, wsnt_namespace) == 0;
        const char *colon = element.name ? strchr(element.name, ':') : nullptr;
        const char *name = colon ? colon + 1 : element.name ? element.name : "";
        const char *dialect = dialect_of(element);
        std::string reason;
        if (wsnt && strcmp(name, "MessageContent") == 0)
        {
            // A missing dialect is refused like an unknown one; there is no default.
            if (!dialect || strcmp(dialect, item_filter_dialect) != 0)
                return refuse(soap, faults, "wsnt:InvalidMessageContentExpressionFault",
                              "The message content filter dialect is unknown");
            std::shared_ptr<const xpath_filter> content =
                xpath_filter::parse(xpath_dialect::item_filter, element.text, &reason);
            if (!content)
                return refuse(soap, faults, "wsnt:InvalidMessageContentExpressionFault", reason.c_str());
            read->contents.push_back(std::move(content));
            continue;
        }
        if (!wsnt || strcmp(name, "TopicExpression") != 0)
            return refuse(soap, faults, "wsnt:InvalidFilterFault",
                          "A filter holds topic expressions and message content only", unknown_filter(element));
        if (!topic_dialect_known(dialect))
            return refuse(soap, faults, "wsnt:TopicExpressionDialectUnknownFault",
                          "The topic expression dialect is unknown");
        // Needs the request parsed a second time, so it is put off until the first topic
        // expression and done once. The result has one entry per element and so is not empty again
        // on later rounds.
        if (scopes.empty())
            scopes = filter_namespaces_in_scope(soap, *filter);
        topic_filter topic;
        if (!topic_filter_parse(dialect, element.text, scopes[static_cast<size_t>(i)], &topic, &reason))
            return refuse(soap, faults, "wsnt:InvalidTopicExpressionFault", reason.c_str());
        read->topics.push_back(std::move(topic));
    }
    return SOAP_OK;
}

