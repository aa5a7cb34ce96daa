// Any file: the configuration parser loads it (it is far below the size
// limit), hands out entries whose texts lie in the file's bytes, and frees
// everything; loading twice gives the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_root.h"
#include "std2parser.h"

namespace {

constexpr const char *path = "/etc/fuzz/fuzz.conf";

struct entry
{
    bool grouped;
    std::string group, key, value;
};

std::vector<entry> load(std2parser *parser, const std::string &file)
{
    if (!std2parser_load_cfg(parser, path))
        abort();
    std::vector<entry> entries;
    while (const std2parser_cfg *each = std2parser_get_next_cfg(parser))
    {
        if (!each->key || !each->value || each->key[0] == '\0')
            abort();
        // No text can be longer than the file, nor hold what it lacks.
        for (const char *text : {each->group, each->key, each->value})
            if (text && file.find(text) == std::string::npos)
                abort();
        if (strchr(each->key, '=') || strchr(each->key, '\n') || strchr(each->value, '\n'))
            abort();
        entries.push_back({each->group != nullptr, each->group ? each->group : "", each->key, each->value});
    }
    if (std2parser_get_next_cfg(parser) != nullptr)
        abort();
    return entries;
}

bool same(const std::vector<entry> &a, const std::vector<entry> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].grouped != b[i].grouped || a[i].group != b[i].group || a[i].key != b[i].key ||
            a[i].value != b[i].value)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_root_make("std2parser-fuzz", "/etc/fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_root_write(path, data, size);
    const std::string file(reinterpret_cast<const char *>(data), size);
    std2parser *parser = std2parser_new();
    const std::vector<entry> first = load(parser, file);
    // A second load replaces the first and restarts the iteration.
    if (!same(load(parser, file), first))
        abort();
    std2parser_free(parser);
    return 0;
}
