/*
 * Turns the record of one answered request into a line of key=value fields and passes it to the
 * log writer while the log is switched on. Each text value goes through one escaping step that
 * also hides blanks, so the line can be split at spaces. The switch is atomic, so one thread may
 * flip it while others write.
 */
#include "access_log.h"


#include <atomic>

#include "log_writer.h"

namespace {

std::atomic<bool> enabled{false};

// A value of one field: escaped as log lines are, blanks too, so that fields
// split on blanks; "-" for nothing.
std::string field(const std::string &value)
{
    if (value.empty())
        return "-";
    std::string escaped;
    for (char c : log_escape(value.c_str()))
    {
        // log_escape keeps blanks but doubles backslashes, so this escape cannot be confused with
        // the same four characters in the input.
        if (c == ' ')
            escaped.append("\\x20");
        else
            escaped.push_back(c);
    }
    return escaped;
}

} // namespace

std::string access_log_service_name(const char *service_namespace)
{
    if (!service_namespace)
        return {};
    const std::string text = service_namespace;
    const std::string suffix = "/wsdl";
    if (text.size() <= suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return text;
    const std::string path = text.substr(0, text.size() - suffix.size());
    const size_t slash = path.rfind('/');
    // "replay/wsdl" has no slash left once the suffix is cut, so the whole text is returned.
    return slash == std::string::npos ? text : path.substr(slash + 1);
}

std::string access_log_format(const access_record &record)
{
    char time[32];
    // 1234 microseconds become "1.234ms".
    g_snprintf(time, sizeof time, "%.3fms", static_cast<double>(record.microseconds) / 1000.0);
    std::string line;
    line.append("client=").append(field(record.client));
    line.append(" user=").append(field(record.user));
    line.append(" auth=").append(field(record.authentication ? record.authentication : ""));
    line.append(" service=").append(field(access_log_service_name(record.service_namespace)));
    line.append(" operation=").append(field(record.operation));
    line.append(" status=").append(std::to_string(record.status));
    line.append(" fault=").append(field(record.fault_subcodes));
    line.append(" time=").append(time);
    return line;
}

void access_log_enable(bool on)
{
    enabled.store(on);
}

bool access_log_enabled(void)
{
    return enabled.load();
}

void access_log_write(const access_record &record)
{
    // Tested before formatting, so a disabled log costs no string building.
    if (enabled.load())
        log_writer_access(access_log_format(record));
}
