#include "time_zone.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "device_root.h"
#include "parsed_file_cache.h"

namespace {

constexpr char fallback_rule[] = "UTC0";
// Zone files are a few KiB; a larger file is refused unread.
constexpr off_t zone_file_limit = 1 << 20;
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

struct open_file
{
    int fd;
    ~open_file()
    {
        if (fd >= 0)
            close(fd);
    }
};

// The whole of the regular file at host_path, with its identity in *identity
// when nothing changed it while it was read. A larger file than
// zone_file_limit, a folder or a pipe (which could block the reader) is
// refused before anything is read from it.
bool read_zone_file(const char *host_path, std::string *data, std::optional<file_identity> *identity)
{
    const open_file file{open(host_path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    struct stat status;
    if (file.fd < 0 || fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > zone_file_limit)
        return false;
    char chunk[4096];
    for (;;)
    {
        const ssize_t got = read(file.fd, chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data->append(chunk, static_cast<size_t>(got));
        if (data->size() > static_cast<size_t>(zone_file_limit))
            return false;
    }
    const file_identity before = file_identity_from(status);
    file_identity after;
    if (file_identity_of(file.fd, &after) && after == before)
        *identity = before;
    return true;
}

// A zone file without a usable rule is kept as the fallback zone, so that it
// too is read once; one that cannot be read is met afresh by the next call.
parsed_file<device_zone> load(const char *host_path)
{
    parsed_file<device_zone> loaded;
    std::string data;
    if (!read_zone_file(host_path, &data, &loaded.identity))
        return loaded;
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
    if (std::shared_ptr<const device_zone> environment = device_zone_of_rule(g_getenv("TZ")))
        return environment;
    g_autofree gchar *path = device_root_resolve("/etc/localtime");
    std::shared_ptr<const device_zone> zone = cache().get(path, [&path] { return load(path); });
    return zone ? zone : fallback_zone();
}
