// The port the device's RTSP server serves, as the replay URIs name it.
#pragma once

// The value of the first "Port" entry of group "Network.RTSP" in
// /etc/rtsp/rtsp.conf (trailing blanks trimmed, converted by string_to_gint),
// read exactly as the replay service reads it for its "rtsp://" URIs; 554,
// the standard port, where those URIs name none (no file, no entry, a value
// that does not convert, or -1). Any other value is returned as it is, even
// one no socket can have: the caller judges it.
int rtsp_server_port(void);
