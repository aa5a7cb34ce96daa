/*
 * Turns events into the gSOAP structures of a pull answer. notification_messages_fill sets the
 * times and allocates the array, then has notification_message_fill build the topic and the
 * tt:Message of each entry in place. Structures and copied texts are allocated through the soap
 * context, so they must be filled in the context that will write the answer.
 */
#include "notification_messages.h"

#include "recording/recording_records.h"
#include "soap_new.h"

namespace {

const char concrete_dialect[] = "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete";

// No items gives null rather than an empty list, so gSOAP leaves the optional Source or Data
// element out.
tt__ItemList *items_new(struct soap *soap, const std::vector<event_item> &items)
{
    if (items.empty())
        return nullptr;
    auto *list = soap_new_zeroed<tt__ItemList>(soap);
    list->__sizeSimpleItem = static_cast<int>(items.size());
    list->SimpleItem = soap_new_zeroed<_tt__ItemList_SimpleItem>(soap, items.size());
    for (size_t i = 0; i < items.size(); i++)
    {
        list->SimpleItem[i].Name = soap_copy_text(soap, items[i].name.c_str());
        list->SimpleItem[i].Value = soap_copy_text(soap, items[i].value.c_str());
    }
    return list;
}

// Null leaves the attribute out, which is how a plain notification differs from a property. The
// last branch takes whatever is not named before it, so a new property_operation value needs a
// branch of its own.
tt__PropertyOperation *operation_new(struct soap *soap, property_operation operation)
{
    if (operation == property_operation::none)
        return nullptr;
    auto *made = soap_new_zeroed<tt__PropertyOperation>(soap);
    *made = operation == property_operation::initialized ? tt__PropertyOperation__Initialized
            : operation == property_operation::changed   ? tt__PropertyOperation__Changed
                                                         : tt__PropertyOperation__Deleted;
    return made;
}

} // namespace

void notification_message_fill(struct soap *soap, const event_message &message,
                               wsnt__NotificationMessageHolderType *holder)
{
    holder->wsnt__Topic = soap_new_zeroed<wsnt__TopicExpressionType>(soap);
    holder->wsnt__Topic->Dialect = soap_copy_text(soap, concrete_dialect);
    // The joined text is a temporary that ends with this statement, so the holder needs a copy.
    // The receiver reads tns1 as a prefix, so the answer has to declare it.
    holder->wsnt__Topic->__item = soap_copy_text(soap, ("tns1:" + message.topic).c_str());
    auto *content = soap_new_zeroed<_tt__Message>(soap);
    content->UtcTime = date_time_of_us(message.utc_us);
    content->PropertyOperation = operation_new(soap, message.property);
    content->Source = items_new(soap, message.source);
    content->Data = items_new(soap, message.data);
    holder->wsnt__Message.tt__Message = content;
}

void notification_messages_fill(struct soap *soap, const std::vector<event_message> &messages, gint64 termination_us,
                                _tev__PullMessagesResponse *response)
{
    // The time of writing the answer, not that of an event; each event keeps its own in UtcTime.
    response->CurrentTime = date_time_of_us(g_get_real_time());
    response->TerminationTime = date_time_of_us(termination_us);
    response->__sizeNotificationMessage = static_cast<int>(messages.size());
    response->wsnt__NotificationMessage =
        soap_new_zeroed<wsnt__NotificationMessageHolderType>(soap, messages.size());
    // With no messages the count is zero and the loop does not run; the answer then carries just
    // the two times.
    for (size_t i = 0; i < messages.size(); i++)
        notification_message_fill(soap, messages[i], &response->wsnt__NotificationMessage[i]);
}
