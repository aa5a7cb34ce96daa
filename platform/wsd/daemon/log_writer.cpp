/*
 * Replaces GLib's log writer with one that filters messages by severity, escapes them into a
 * single line and sends that line to stderr or syslog. One table of levels supplies the names, the
 * syslog priorities and the order of severity to filtering, formatting and parsing alike. Access
 * lines join at the last step, so they share the destination but skip both filter and escaping.
 * Destination and threshold are atomics because any thread may log while they change.
 */
#include "log_writer.h"

#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <atomic>

namespace {

std::atomic<log_destination> selected{LOG_TO_STDERR};
std::atomic<GLogLevelFlags> threshold{G_LOG_LEVEL_MESSAGE};

void append_hex_escape(std::string *out, unsigned char byte)
{
    // Room for the backslash, the x, two digits and the terminating NUL: ESC gives \x1b.
    char text[5];
    g_snprintf(text, sizeof text, "\\x%02x", byte);
    out->append(text);
}

// Most severe first; the syslog priorities are the ones GLib's own journal
// writer gives.
struct level_entry
{
    GLogLevelFlags flag;
    const char *name;
    int priority;
};

const level_entry levels[] = {
    {G_LOG_LEVEL_ERROR, "ERROR", LOG_ERR},         {G_LOG_LEVEL_CRITICAL, "CRITICAL", LOG_WARNING},
    {G_LOG_LEVEL_WARNING, "WARNING", LOG_WARNING}, {G_LOG_LEVEL_MESSAGE, "MESSAGE", LOG_NOTICE},
    {G_LOG_LEVEL_INFO, "INFO", LOG_INFO},
};
const level_entry debug_level = {G_LOG_LEVEL_DEBUG, "DEBUG", LOG_DEBUG};

const level_entry &entry_of(GLogLevelFlags level)
{
    // level may carry several bits, such as GLib's fatal flag beside the severity. The first match
    // wins, so the table's order makes the most severe one count; a level with none of these bits
    // is treated as debug.
    for (const level_entry &entry : levels)
        if (level & entry.flag)
            return entry;
    return debug_level;
}

// GLogLevelFlags grow as severity falls: G_LOG_LEVEL_ERROR is the lowest bit.
bool dropped(GLogLevelFlags level)
{
    const GLogLevelFlags flag = entry_of(level).flag;
    // With the threshold at WARNING (16), a MESSAGE (32) is dropped outright by the last line,
    // while INFO (64) and DEBUG (128) are left to GLib's check.
    if (flag <= threshold.load())
        return false;
    // G_MESSAGES_DEBUG still asks for info and debug messages, as with GLib's own writer.
    return flag < G_LOG_LEVEL_INFO || g_log_writer_default_would_drop(level, nullptr);
}

// One line to the selected destination.
void write_text(int priority, std::string line)
{
    if (selected.load() == LOG_TO_SYSLOG)
    {
        // The text is passed as an argument, not as the format, so a percent sign in a message is
        // not interpreted.
        syslog(priority, "%s", line.c_str());
        return;
    }
    line.push_back('\n');
    // One write per line keeps lines of concurrent threads whole.
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
}

GLogWriterOutput write_line(GLogLevelFlags level, const GLogField *fields, gsize n_fields, gpointer)
{
    if (dropped(level))
        return G_LOG_WRITER_HANDLED;
    const char *domain = nullptr;
    const char *message = nullptr;
    for (gsize i = 0; i < n_fields; i++)
    {
        // Only text fields: a length of -1 marks a NUL-terminated value.
        if (fields[i].length != -1)
            continue;
        if (strcmp(fields[i].key, "GLIB_DOMAIN") == 0)
            domain = static_cast<const char *>(fields[i].value);
        else if (strcmp(fields[i].key, "MESSAGE") == 0)
            message = static_cast<const char *>(fields[i].value);
    }
    // Either pointer may still be null here; log_format_line then leaves out the domain or writes
    // an empty message.
    write_text(log_syslog_priority(level), log_format_line(level, domain, message));
    return G_LOG_WRITER_HANDLED;
}

} // namespace

std::string log_escape(const char *text)
{
    std::string out;
    if (!text)
        return out;
    const char *end = text + strlen(text);
    const char *c = text;
    while (c < end)
    {
        auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x80)
        {
            gunichar character = g_utf8_get_char_validated(c, end - c);
            if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2))
            {
                // Only one byte is consumed, so decoding resumes at the next one and a valid
                // character behind a stray byte survives.
                append_hex_escape(&out, byte);
                c++;
                continue;
            }
            const char *next = g_utf8_next_char(c);
            if (character >= 0x80 && character <= 0x9f)
            {
                char escaped[8];
                g_snprintf(escaped, sizeof escaped, "\\u%04x", character);
                out.append(escaped);
            }
            else
                out.append(c, next);
            c = next;
            continue;
        }
        switch (byte)
        {
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (byte < 0x20 || byte == 0x7f)
                append_hex_escape(&out, byte);
            else
                out.push_back(static_cast<char>(byte));
        }
        c++;
    }
    return out;
}

std::string log_format_line(GLogLevelFlags level, const char *domain, const char *message)
{
    std::string line = entry_of(level).name;
    line.append(": ");
    if (domain && *domain)
    {
        line.append(log_escape(domain));
        line.append(": ");
    }
    line.append(log_escape(message));
    return line;
}

void log_writer_install(void)
{
    g_log_set_writer_func(write_line, nullptr, nullptr);
}

void log_writer_select(log_destination destination)
{
    // openlog comes before the switch, so a thread that sees the new destination finds the ident
    // already set. The ident must outlive the call, since openlog may keep only the pointer; a
    // literal does.
    if (destination == LOG_TO_SYSLOG)
        openlog("wsd", LOG_PID, LOG_DAEMON);
    selected.store(destination);
}

int log_syslog_priority(GLogLevelFlags level)
{
    return entry_of(level).priority;
}

gboolean log_level_parse(const char *name, GLogLevelFlags *level)
{
    // The rows are listed by index, so a level added to the table must be added here too. On
    // failure *level is left as it was.
    for (const level_entry *entry : {&levels[0], &levels[1], &levels[2], &levels[3], &levels[4], &debug_level})
    {
        if (g_ascii_strcasecmp(name, entry->name) == 0)
        {
            *level = entry->flag;
            return TRUE;
        }
    }
    return FALSE;
}

void log_writer_set_threshold(GLogLevelFlags level)
{
    // Reduced to a single severity bit, because dropped compares the two flags as numbers.
    threshold.store(entry_of(level).flag);
}

void log_writer_access(const std::string &text)
{
    write_text(LOG_INFO, "ACCESS: " + text);
}
