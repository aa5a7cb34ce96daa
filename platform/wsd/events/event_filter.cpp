#include "event_filter.h"

#include <string.h>

#include "host_faults.h"

namespace {

const char wsnt_namespace[] = "http://docs.oasis-open.org/wsn/b-2";

} // namespace

int event_filter_read(struct soap *soap, const wsnt__FilterType *filter, topic_filter *read)
{
    if (!filter)
        return SOAP_OK;
    for (int i = 0; i < filter->__size; i++)
    {
        const soap_dom_element &element = filter->__any[i];
        const bool wsnt = element.nstr && strcmp(element.nstr, wsnt_namespace) == 0;
        const char *colon = element.name ? strchr(element.name, ':') : nullptr;
        const char *name = colon ? colon + 1 : element.name ? element.name : "";
        if (wsnt && strcmp(name, "MessageContent") == 0)
            return soap_fault_part_not_supported(soap, "Message content filters are not supported");
        if (!wsnt || strcmp(name, "TopicExpression") != 0)
            return soap_fault_invalid_argument(soap, "A filter holds topic expressions only");
        const char *dialect = nullptr;
        for (const soap_dom_attribute *attribute = element.atts; attribute; attribute = attribute->next)
            if (attribute->name && strcmp(attribute->name, "Dialect") == 0)
                dialect = attribute->text;
        std::string reason;
        if (!topic_filter_parse(dialect, element.text, read, &reason))
            return soap_fault_invalid_argument(soap, reason.c_str());
    }
    return SOAP_OK;
}

