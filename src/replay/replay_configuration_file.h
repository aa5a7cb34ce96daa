// Where the replay session timeout is kept: one string key of the replay
// configuration, read and written through the parameter-file library.
#pragma once

inline constexpr const char replay_configuration_path[] = "/etc/ws/onvif/replay/replay.conf";
inline constexpr const char replay_configuration_group[] = "ReplayConfiguration";
inline constexpr const char replay_configuration_key[] = "SessionTimeout";
