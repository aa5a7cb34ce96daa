#include "std2parser.h"

#include <memory>
#include <new>
#include <vector>

#include "cfg_text.h"
#include "device_root.h"

namespace {

struct chunk_free
{
    void operator()(GStringChunk *chunk) const { g_string_chunk_free(chunk); }
};

} // namespace

struct std2parser
{
    // Owns every text of the entries; the entries only point into it.
    std::unique_ptr<GStringChunk, chunk_free> texts;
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
    g_autofree gchar *contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(host_path, &contents, &length, nullptr))
        return 0;

    std::unique_ptr<GStringChunk, chunk_free> texts(g_string_chunk_new(length > 0 ? length : 1));
    std::vector<std2parser_cfg> entries;
    try {
        cfg_text_parse(contents, length, texts.get(), entries);
    } catch (const std::bad_alloc &) {
        // Nothing may unwind through the C entry point.
        return 0;
    }
    parser->texts = std::move(texts);
    parser->entries = std::move(entries);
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
