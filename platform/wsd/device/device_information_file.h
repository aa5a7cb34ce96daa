// Where the device says what it is: manufacturer, model, versions, scopes.
#pragma once

// A key-file, a device path resolved under the device root.
inline constexpr char device_information_path[] = "/etc/ws/device.conf";
