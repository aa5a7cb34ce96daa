// One event as the device raises it, before it is written for a subscriber.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

struct event_item
{
    std::string name;
    std::string value;
};

enum class property_operation
{
    none, // a plain notification, no property
    initialized,
    changed,
    deleted,
};

struct event_message
{
    std::string topic; // under tns1, without the prefix: "RecordingConfig/CreateRecording"
    gint64 utc_us = 0;
    property_operation property = property_operation::none;
    std::vector<event_item> source;
    std::vector<event_item> data;
};
