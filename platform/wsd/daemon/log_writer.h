// The daemon's log output: one line per message on stderr, "LEVEL: text",
// or to syslog, with control characters escaped so that no message can forge
// a line or send terminal escapes.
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
// Lines go to stderr until log_writer_select says otherwise.
void log_writer_install(void);

enum log_destination
{
    LOG_TO_STDERR,
    LOG_TO_SYSLOG, // facility daemon, ident "wsd"
};

// Where the lines of all threads go from now on.
void log_writer_select(log_destination destination);

// The syslog priority of a message of level.
int log_syslog_priority(GLogLevelFlags level);

// The level called name ("error", "critical", "warning", "message", "info",
// "debug"; any case); FALSE for another name.
gboolean log_level_parse(const char *name, GLogLevelFlags *level);

// The least severe level written from now on (default message). Info and
// debug messages below it still go out for the domains G_MESSAGES_DEBUG names.
void log_writer_set_threshold(GLogLevelFlags level);

// Writes one access-log line, "ACCESS: text", where the other lines go
// (syslog priority info), whatever the threshold. text is written as is: the
// caller escapes it.
void log_writer_access(const std::string &text);
