// The host part of a device address, for the "rtsp://" form of a replay URI.
#pragma once

// Finds the host text behind the first "://" of address and ends it in place
// with a NUL, dropping the address's own port; a bracketed IPv6 literal keeps
// its brackets. nullptr when address holds no "://" (nothing is changed then).
char *replay_uri_cut_host(char *address);
