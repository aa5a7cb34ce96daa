#include "process_usage.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

double process_cpu_seconds(pid_t pid)
{
    std::ifstream stream("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(stream, stat))
        return -1.0;
    // The command name, in parentheses, may hold spaces and parentheses: the
    // fields are counted from its last ')'. State is field 3, utime 14, stime 15.
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos)
        return -1.0;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string skipped;
    for (int field = 3; field < 14; field++)
        fields >> skipped;
    unsigned long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime))
        return -1.0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long process_rss_kib(pid_t pid)
{
    std::ifstream stream("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(stream, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}
