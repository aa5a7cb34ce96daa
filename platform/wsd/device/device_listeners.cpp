/*
 * Keeps one process-wide copy of the listener facts, without a lock.
 */
#include "device_listeners.h"

namespace {

device_listeners current;

} // namespace

void device_listeners_set(const device_listeners &listeners)
{
    current = listeners;
}

const device_listeners &device_listeners_get(void)
{
    return current;
}
