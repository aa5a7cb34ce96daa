/*
 * Walks the parsed entries of the RTSP server's configuration until the port's entry turns up; the
 * parser is freed on each way out.
 */
#include "rtsp_server_port.h"

#include <memory>

#include "std2parser.h"

namespace {

constexpr const char rtsp_configuration_path[] = "/etc/rtsp/rtsp.conf";
constexpr const char rtsp_group[] = "Network.RTSP";
constexpr const char rtsp_port_key[] = "Port";
constexpr int rtsp_standard_port = 554;

struct parser_free
{
    void operator()(std2parser *parser) const { std2parser_free(parser); }
};

} // namespace

int rtsp_server_port(void)
{
    std::unique_ptr<std2parser, parser_free> parser(std2parser_new());
    if (!std2parser_load_cfg(parser.get(), rtsp_configuration_path))
        return rtsp_standard_port;
    while (std2parser_cfg *entry = std2parser_get_next_cfg(parser.get()))
    {
        if (g_strcmp0(entry->group, rtsp_group) != 0 || g_strcmp0(entry->key, rtsp_port_key) != 0)
            continue;
        gint failed = 0;
        const gint port = string_to_gint(g_strchomp(entry->value), &failed);
        // The first matching entry decides: if its value does not convert, the standard port is
        // returned and later entries are not tried.
        return failed != 0 || port == -1 ? rtsp_standard_port : port;
    }
    return rtsp_standard_port;
}
