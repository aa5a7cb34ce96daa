/*
 * Keeps the current data of each property in a map and passes events to one listener. Setting or
 * deleting a property looks in the map first, so a call that changes nothing raises nothing. One
 * mutex guards map and listener and stays held during callbacks, which keeps events in the order
 * of the changes; it is not recursive, so a callback must not call back into these functions.
 */
#include "device_events.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace {

bool item_before(const event_item &one, const event_item &other)
{
    return std::tie(one.name, one.value) < std::tie(other.name, other.value);
}

struct property_key
{
    std::string topic;
    std::vector<event_item> source;
    // Orders by topic, then by the source items in sequence, so the same items in another order
    // make another property.
    bool operator<(const property_key &other) const
    {
        if (topic != other.topic)
            return topic < other.topic;
        return std::lexicographical_compare(source.begin(), source.end(), other.source.begin(), other.source.end(),
                                            item_before);
    }
};

// A property's data, beside its key: the source is the key's.
struct held_property
{
    std::vector<event_item> data;
};

std::mutex lock;
device_events_listener listening = nullptr;
std::map<property_key, held_property> properties;

bool same_items(const std::vector<event_item> &one, const std::vector<event_item> &other)
{
    if (one.size() != other.size())
        return false;
    for (size_t i = 0; i < one.size(); i++)
        if (one[i].name != other[i].name || one[i].value != other[i].value)
            return false;
    return true;
}

// The caller holds lock; with no listener the event is dropped, not queued.
void raise_locked(const event_message &message)
{
    if (listening)
        listening(message);
}

} // namespace

void device_events_listen(device_events_listener listener)
{
    std::lock_guard<std::mutex> guard(lock);
    listening = listener;
}

void device_events_notify(event_message message)
{
    if (message.utc_us == 0)
        message.utc_us = g_get_real_time();
    std::lock_guard<std::mutex> guard(lock);
    raise_locked(message);
}

void device_events_property_set(const std::string &topic, const std::vector<event_item> &source,
                                const std::vector<event_item> &data)
{
    std::lock_guard<std::mutex> guard(lock);
    property_key key{topic, source};
    auto held = properties.find(key);
    // Data {a=1} set twice raises one event; a first set raises one even with empty data.
    if (held != properties.end() && same_items(held->second.data, data))
        return;
    const gint64 now = g_get_real_time();
    properties[std::move(key)] = {data};
    // key was moved from above, so the message is built from the parameters.
    raise_locked({topic, now, property_operation::changed, source, data});
}

void device_events_property_delete(const std::string &topic, const std::vector<event_item> &source)
{
    std::lock_guard<std::mutex> guard(lock);
    auto held = properties.find(property_key{topic, source});
    if (held == properties.end())
        return;
    // Copies the last data out before erase destroys it.
    event_message deleted{topic, g_get_real_time(), property_operation::deleted, source, held->second.data};
    properties.erase(held);
    raise_locked(deleted);
}

void device_events_with_properties(const std::function<void(const std::vector<event_message> &)> &with)
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<event_message> initialized;
    const gint64 now = g_get_real_time();
    for (const auto &[key, held] : properties)
        initialized.push_back({key.topic, now, property_operation::initialized, key.source, held.data});
    // Called even when no property is held, with an empty vector.
    with(initialized);
}

void device_events_clear(void)
{
    std::lock_guard<std::mutex> guard(lock);
    properties.clear();
}
