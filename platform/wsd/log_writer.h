// The daemon's log output: one line per message on stderr, "LEVEL: text",
// with control characters escaped so that no message can forge a line or
// send terminal escapes.
#pragma once

#include <glib.h>

#include <string>

// Escapes text for one log line: backslash, control characters (newline,
// ESC, DEL, ...) and bytes that are not valid UTF-8 become \\, \n, \r, \t or
// \xNN; C1 control characters become \u0080 to \u009f.
std::string log_escape(const char *text);

// The line written for one message, without the final newline.
std::string log_format_line(GLogLevelFlags level, const char *domain, const char *message);

// Installs the writer for the whole process; call once, first thing in main.
void log_writer_install(void);
