/*
 * Keeps a set for lookup and a queue for age in step, ignoring repeats.
 */
#include "recent_messages.h"

void recent_messages::remember(const std::string &message_id)
{
    if (capacity == 0 || !known.insert(message_id).second)
        return;
    order.push_back(message_id);
    if (order.size() > capacity)
    {
        known.erase(order.front());
        order.pop_front();
    }
}
