#include "cfg_text.h"

#include <cstring>

namespace {

// A byte range of the file; lines are looked at without copying them.
struct span
{
    const gchar *begin;
    const gchar *end;

    bool empty() const { return begin == end; }
    gsize size() const { return static_cast<gsize>(end - begin); }
};

span trim_start(span s)
{
    while (!s.empty() && g_ascii_isspace(*s.begin))
        ++s.begin;
    return s;
}

span trim_end(span s)
{
    while (!s.empty() && g_ascii_isspace(s.end[-1]))
        --s.end;
    return s;
}

gchar *copy(GStringChunk *chunk, span s)
{
    return g_string_chunk_insert_len(chunk, s.begin, static_cast<gssize>(s.size()));
}

// Where the lines after the current group line go.
enum class group_state
{
    none,    // before any group line: NULL group
    named,   // after a good group line
    broken,  // after a malformed group line: entries skipped
};

struct parse_state
{
    GStringChunk *chunk;
    std::vector<std2parser_cfg> &entries;
    group_state state = group_state::none;
    span group{nullptr, nullptr};
};

void parse_group_line(parse_state &ps, span line)
{
    // line starts with "[" and has no blanks at either end.
    if (line.size() < 2 || line.end[-1] != ']') {
        ps.state = group_state::broken;
        return;
    }
    ps.state = group_state::named;
    ps.group = span{line.begin + 1, line.end - 1};
}

void parse_entry_line(parse_state &ps, span line)
{
    const void *equals = memchr(line.begin, '=', line.size());
    if (equals == nullptr || ps.state == group_state::broken)
        return;
    const gchar *split = static_cast<const gchar *>(equals);
    const span key = trim_end(span{line.begin, split});
    if (key.empty())
        return;
    // Trailing blanks of the value stay: the caller decides about them.
    const span value = trim_start(span{split + 1, line.end});

    std2parser_cfg entry;
    entry.group = ps.state == group_state::named ? copy(ps.chunk, ps.group) : nullptr;
    entry.key = copy(ps.chunk, key);
    entry.value = copy(ps.chunk, value);
    ps.entries.push_back(entry);
}

void parse_line(parse_state &ps, span raw)
{
    // A NUL byte would silently cut a key or value short.
    if (memchr(raw.begin, '\0', raw.size()) != nullptr)
        return;
    const span start = trim_start(raw);
    if (start.empty() || *start.begin == '#')
        return;
    if (*start.begin == '[')
        parse_group_line(ps, trim_end(start));
    else
        parse_entry_line(ps, start);
}

} // namespace

void cfg_text_parse(const gchar *text, gsize length, GStringChunk *chunk,
                    std::vector<std2parser_cfg> &entries)
{
    parse_state ps{chunk, entries};
    const gchar *end = text + length;
    const gchar *line = text;
    while (line < end) {
        const void *newline = memchr(line, '\n', static_cast<gsize>(end - line));
        const gchar *line_end = newline ? static_cast<const gchar *>(newline) : end;
        parse_line(ps, span{line, line_end});
        line = line_end + 1;
    }
}
