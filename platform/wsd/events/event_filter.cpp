#include "event_filter.h"

#include <glib.h>
#include <string.h>

#include "host_faults.h"

namespace {

const char wsnt_namespace[] = "http://docs.oasis-open.org/wsn/b-2";
const char item_filter_dialect[] = "http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter";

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

} // namespace

bool event_filter::passes(const event_message &message) const
{
    for (const topic_filter &topic : topics)
        if (!topic.passes(message.topic))
            return false;
    if (contents.empty())
        return true;
    const std::string items = message_items_xml(message);
    for (const auto &content : contents)
        if (!content->passes(items))
            return false;
    return true;
}

int event_filter_read(struct soap *soap, const wsnt__FilterType *filter, event_filter *read)
{
    if (!filter)
        return SOAP_OK;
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
            if (!dialect || strcmp(dialect, item_filter_dialect) != 0)
                return soap_fault_invalid_argument(soap, "The message content filter dialect is unknown");
            std::shared_ptr<const xpath_filter> content =
                xpath_filter::parse(xpath_dialect::item_filter, element.text, &reason);
            if (!content)
                return soap_fault_invalid_argument(soap, reason.c_str());
            read->contents.push_back(std::move(content));
            continue;
        }
        if (!wsnt || strcmp(name, "TopicExpression") != 0)
            return soap_fault_invalid_argument(soap, "A filter holds topic expressions and message content only");
        topic_filter topic;
        if (!topic_filter_parse(dialect, element.text, &topic, &reason))
            return soap_fault_invalid_argument(soap, reason.c_str());
        read->topics.push_back(std::move(topic));
    }
    return SOAP_OK;
}

