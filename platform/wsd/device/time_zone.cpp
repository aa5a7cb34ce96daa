#include "time_zone.h"

#include <glib.h>
#include <string.h>

#include "device_root.h"

namespace {

constexpr char fallback_rule[] = "UTC0";
constexpr gsize zone_file_limit = 1 << 20;

// A POSIX rule begins with the zone's name (letters, or any text in <>)
// and its offset; a zone file name ("Europe/Berlin", ":Area/City") does not.
bool is_rule(const char *text)
{
    if (!text)
        return false;
    const char *end = text;
    if (*end == '<')
        end = strchr(end, '>') ? strchr(end, '>') + 1 : end;
    else
        while (g_ascii_isalpha(*end))
            end++;
    if (end == text || !(*end == '+' || *end == '-' || g_ascii_isdigit(*end)))
        return false;
    GTimeZone *zone = g_time_zone_new_identifier(text);
    if (!zone)
        return false;
    g_time_zone_unref(zone);
    return true;
}

std::string localtime_rule(void)
{
    g_autofree gchar *path = device_root_resolve("/etc/localtime");
    g_autofree gchar *data = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path, &data, &length, nullptr) || length > zone_file_limit)
        return {};
    return zone_file_rule(std::string(data, length));
}

} // namespace

std::string zone_file_rule(const std::string &data)
{
    if (data.size() < 2 || data.back() != '\n')
        return {};
    const size_t start = data.rfind('\n', data.size() - 2);
    if (start == std::string::npos)
        return {};
    return data.substr(start + 1, data.size() - start - 2);
}

std::string device_time_zone(void)
{
    const char *environment = g_getenv("TZ");
    if (is_rule(environment))
        return environment;
    const std::string rule = localtime_rule();
    return is_rule(rule.c_str()) ? rule : fallback_rule;
}
