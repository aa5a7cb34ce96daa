// The one place the device's events are raised: notifications, and the
// properties whose every change is an event. The pull points listen; the
// services and the watch of the recordings configuration raise.
#pragma once

#include <functional>
#include <vector>

#include "event_message.h"

// Called for every event raised, under the bus's lock: it must not raise.
using device_events_listener = void (*)(const event_message &message);

// Set before events are raised; NULL stops listening.
void device_events_listen(device_events_listener listener);

// A notification, stamped now unless stamped already.
void device_events_notify(event_message message);

// The property of topic and source now holds data: Changed when it held
// other data or none.
void device_events_property_set(const std::string &topic, const std::vector<event_item> &source,
                                const std::vector<event_item> &data);

// The property's source has gone: Deleted, when it was held.
void device_events_property_delete(const std::string &topic, const std::vector<event_item> &source);

// Calls with the properties held, each as an Initialized message, under the
// bus's lock, so that no change slips between them and what the caller
// does with them.
void device_events_with_properties(const std::function<void(const std::vector<event_message> &)> &with);

// Forgets every property (tests).
void device_events_clear(void);
