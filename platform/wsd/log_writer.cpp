/*
 * Turns GLib's structured log records into escaped lines on stderr. Once installed, the writer
 * receives each record's fields, drops levels GLib's default writer would drop, and picks out the
 * domain and message. Both pass through the escaper before the line is assembled, so the only raw
 * newline is the one added at the end.
 */
#include "log_writer.h"

#include <stdio.h>
#include <string.h>

namespace {

void append_hex_escape(std::string *out, unsigned char byte)
{
    // Backslash, x, two hex digits and the final NUL: byte 0x1b gives \x1b.
    char text[5];
    g_snprintf(text, sizeof text, "\\x%02x", byte);
    out->append(text);
}

const char *level_name(GLogLevelFlags level)
{
    // The level may carry several bits, so the most severe is tested first; with none of those
    // tested set, the result is DEBUG.
    if (level & G_LOG_LEVEL_ERROR)
        return "ERROR";
    if (level & G_LOG_LEVEL_CRITICAL)
        return "CRITICAL";
    if (level & G_LOG_LEVEL_WARNING)
        return "WARNING";
    if (level & G_LOG_LEVEL_MESSAGE)
        return "MESSAGE";
    if (level & G_LOG_LEVEL_INFO)
        return "INFO";
    return "DEBUG";
}

GLogWriterOutput write_line(GLogLevelFlags level, const GLogField *fields, gsize n_fields, gpointer)
{
    if (g_log_writer_default_would_drop(level, nullptr))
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
    std::string line = log_format_line(level, domain, message);
    line.push_back('\n');
    // One write per line keeps lines of concurrent threads whole.
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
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
            // GLib returns -1 for an invalid sequence and -2 for one cut off by the end. Only one
            // byte is escaped, so decoding resumes at the next: ff 41 becomes \xffA.
            if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2))
            {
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
        // Doubled so that a literal \n in the text, written \\n, stays distinct from an escaped
        // newline.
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
    std::string line = level_name(level);
    line.append(": ");
    if (domain && *domain)
    {
        line.append(log_escape(domain));
        line.append(": ");
    }
    // A null message, as when the record has no text MESSAGE field, escapes to nothing and leaves
    // just the prefix.
    line.append(log_escape(message));
    return line;
}

void log_writer_install(void)
{
    g_log_set_writer_func(write_line, nullptr, nullptr);
}
