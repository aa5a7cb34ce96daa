#include "replay/rtsp_port.h"

#include <memory>

#include "std2parser.h"

namespace {

constexpr const char rtsp_configuration_path[] = "/etc/rtsp/rtsp.conf";
constexpr const char rtsp_group[] = "Network.RTSP";
constexpr const char rtsp_port_key[] = "Port";

struct parser_free
{
    void operator()(std2parser *parser) const { std2parser_free(parser); }
};
using parser_ptr = std::unique_ptr<std2parser, parser_free>;

// The first Port entry of the RTSP group; the search stops there.
std2parser_cfg *find_port_entry(std2parser *parser)
{
    while (std2parser_cfg *entry = std2parser_get_next_cfg(parser)) {
        if (g_strcmp0(entry->group, rtsp_group) == 0 && g_strcmp0(entry->key, rtsp_port_key) == 0)
            return entry;
    }
    return nullptr;
}

} // namespace

int rtsp_port_lookup(gint *port)
{
    // Freed once on every outcome, after any log line that shows its texts.
    parser_ptr parser(std2parser_new());
    if (!std2parser_load_cfg(parser.get(), rtsp_configuration_path)) {
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%sFailed to open file '%s'", "", rtsp_configuration_path);
        return 0;
    }

    std2parser_cfg *entry = find_port_entry(parser.get());
    if (entry == nullptr) {
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%sFailed to find RTSP port in '%s'", "", rtsp_configuration_path);
        return 0;
    }

    // The value belongs to the parser; trimming it in place is allowed.
    const gchar *text = g_strchomp(entry->value);
    gint failed = 0;
    const gint value = string_to_gint(text, &failed);
    if (failed != 0) {
        g_log(nullptr, G_LOG_LEVEL_WARNING, "%sFailed to parse RTSP port (%s) in '%s'", "", text,
              rtsp_configuration_path);
        return 0;
    }

    if (value == -1 || value == rtsp_standard_port)
        return 0;
    *port = value;
    return 1;
}
