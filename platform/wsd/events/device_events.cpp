#include "device_events.h"

#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace {

struct property_key
{
    std::string topic;
    std::vector<std::pair<std::string, std::string>> source;
    bool operator<(const property_key &other) const
    {
        return std::tie(topic, source) < std::tie(other.topic, other.source);
    }
};

struct held_property
{
    std::vector<event_item> source;
    std::vector<event_item> data;
    gint64 utc_us;
};

std::mutex lock;
device_events_listener listening = nullptr;
std::map<property_key, held_property> properties;

property_key key_of(const std::string &topic, const std::vector<event_item> &source)
{
    property_key key{topic, {}};
    for (const event_item &item : source)
        key.source.emplace_back(item.name, item.value);
    return key;
}

bool same_items(const std::vector<event_item> &one, const std::vector<event_item> &other)
{
    if (one.size() != other.size())
        return false;
    for (size_t i = 0; i < one.size(); i++)
        if (one[i].name != other[i].name || one[i].value != other[i].value)
            return false;
    return true;
}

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
    const property_key key = key_of(topic, source);
    auto held = properties.find(key);
    if (held != properties.end() && same_items(held->second.data, data))
        return;
    const gint64 now = g_get_real_time();
    properties[key] = {source, data, now};
    raise_locked({topic, now, property_operation::changed, source, data});
}

void device_events_property_delete(const std::string &topic, const std::vector<event_item> &source)
{
    std::lock_guard<std::mutex> guard(lock);
    auto held = properties.find(key_of(topic, source));
    if (held == properties.end())
        return;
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
        initialized.push_back({key.topic, now, property_operation::initialized, held.source, held.data});
    with(initialized);
}

void device_events_clear(void)
{
    std::lock_guard<std::mutex> guard(lock);
    properties.clear();
}
