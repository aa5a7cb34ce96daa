#include "std2parser.h"

#include <memory>
#include <new>
#include <vector>

#include "cfg_file.h"
#include "device_root.h"

struct std2parser
{
    // Owns every text of the entries; the entries only point into it.
    text_chunk texts;
    std::vector<std2parser_cfg> entries;
    std::size_t next = 0;
};

namespace {

void forget_loaded(std2parser *parser)
{
    parser->entries.clear();
    parser->texts.reset();
    parser->next = 0;
}

} // namespace

std2parser *std2parser_new(void)
{
    // g_malloc aborts when memory runs out, as the rest of GLib does: there is
    // no NULL to report and no exception may leave here. The members' default
    // constructors do not allocate.
    return new (g_malloc(sizeof(std2parser))) std2parser();
}

int std2parser_load_cfg(std2parser *parser, const char *path)
{
    if (parser == nullptr)
        return 0;
    forget_loaded(parser);
    if (path == nullptr)
        return 0;

    g_autofree gchar *host_path = device_root_resolve(path);
    try {
        const std::shared_ptr<const cfg_file> file = cfg_file_get(host_path);
        if (!file)
            return 0;
        // The parsed file is shared with every other load of it: this
        // parser gets texts of its own, which its caller may write into.
        text_chunk texts(g_string_chunk_new(file->length > 0 ? file->length : 1));
        std::vector<std2parser_cfg> entries;
        entries.reserve(file->entries.size());
        for (const std2parser_cfg &entry : file->entries)
            entries.push_back({entry.group != nullptr ? g_string_chunk_insert(texts.get(), entry.group) : nullptr,
                               g_string_chunk_insert(texts.get(), entry.key),
                               g_string_chunk_insert(texts.get(), entry.value)});
        parser->texts = std::move(texts);
        parser->entries = std::move(entries);
    } catch (const std::bad_alloc &) {
        // Nothing may unwind through the C entry point.
        return 0;
    }
    return 1;
}

std2parser_cfg *std2parser_get_next_cfg(std2parser *parser)
{
    if (parser == nullptr || parser->next >= parser->entries.size())
        return nullptr;
    return &parser->entries[parser->next++];
}

void std2parser_free(std2parser *parser)
{
    if (parser == nullptr)
        return;
    parser->~std2parser();
    g_free(parser);
}
