#include "time_zone.h"

#include <string.h>
#include <sys/stat.h>

#include "clock_settings.h"
#include "device_root.h"
#include "file_read.h"
#include "parsed_file_cache.h"

namespace {

constexpr char fallback_rule[] = "UTC0";
// Each device root has one /etc/localtime.
constexpr std::size_t capacity = 4;

// A POSIX rule begins with the zone's name (letters, or any text in <>)
// and its offset; a zone file name ("Europe/Berlin", ":Area/City") does not.
bool looks_like_rule(const char *text)
{
    const char *end = text;
    if (*end == '<')
        end = strchr(end, '>') ? strchr(end, '>') + 1 : end;
    else
        while (g_ascii_isalpha(*end))
            end++;
    return end != text && (*end == '+' || *end == '-' || g_ascii_isdigit(*end));
}

const std::shared_ptr<const device_zone> &fallback_zone(void)
{
    static const auto *zone = new std::shared_ptr<const device_zone>(device_zone_of_rule(fallback_rule));
    return *zone;
}

// A zone file without a usable rule is kept as the fallback zone, so that it
// too is read once; one that cannot be read is met afresh by the next call.
parsed_file<device_zone> load(const char *host_path)
{
    parsed_file<device_zone> loaded;
    g_autoptr(GByteArray) contents = g_byte_array_new();
    struct stat status;
    if (file_read_whole(host_path, contents, &status, &loaded.identity) != 0)
        return loaded;
    const std::string data(reinterpret_cast<const char *>(contents->data), contents->len);
    loaded.parsed = device_zone_of_rule(zone_file_rule(data).c_str());
    if (!loaded.parsed)
        loaded.parsed = fallback_zone();
    return loaded;
}

// Never destroyed, so a thread still answering at exit finds it intact.
parsed_file_cache<device_zone> &cache()
{
    static auto *zones = new parsed_file_cache<device_zone>(capacity);
    return *zones;
}

} // namespace

std::shared_ptr<const device_zone> device_zone_of_rule(const char *text)
{
    if (!text || !looks_like_rule(text))
        return nullptr;
    GTimeZone *zone = g_time_zone_new_identifier(text);
    return zone ? std::make_shared<const device_zone>(text, zone) : nullptr;
}

std::string zone_file_rule(const std::string &data)
{
    if (data.size() < 2 || data.back() != '\n')
        return {};
    const size_t start = data.rfind('\n', data.size() - 2);
    if (start == std::string::npos)
        return {};
    return data.substr(start + 1, data.size() - start - 2);
}

std::shared_ptr<const device_zone> device_time_zone(void)
{
    // Settings that cannot be read are the caller's to report.
    clock_settings settings;
    if (clock_settings_read(&settings, nullptr) && settings.time_zone)
        if (std::shared_ptr<const device_zone> set = device_zone_of_rule(settings.time_zone->c_str()))
            return set;
    if (std::shared_ptr<const device_zone> environment = device_zone_of_rule(g_getenv("TZ")))
        return environment;
    g_autofree gchar *path = device_root_resolve("/etc/localtime");
    std::shared_ptr<const device_zone> zone = cache().get(path, [&path] { return load(path); });
    return zone ? zone : fallback_zone();
}
