// The device path of the ONVIF recordings configuration, as configured at
// start-up (--recordings). The plug-in hands it to the parameter-file
// library, which resolves it under the device root.
#pragma once

// Call before worker threads exist.
void recordings_config_path_set(const char *device_path);
