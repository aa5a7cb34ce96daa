#include "session_capacity.h"

#include <sched.h>

#include <algorithm>
#include <cmath>

namespace {

// CPU per session at 1x of a 1080p H.264 recording at about 6 Mbit/s over
// TCP, measured by `make bench` (the replay case prints it): the heaviest
// recording the device serves, so that lighter ones only leave more room.
constexpr double measured_percent_per_session = 1.0;
// Of each CPU only this share is planned for streaming: setting sessions up,
// requests, bursts after a seek and the rest of the device need the others.
constexpr double planned_share = 0.5;

guint usable_cpus(void)
{
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) != 0)
        return 1;
    return static_cast<guint>(std::max(CPU_COUNT(&usable), 1));
}

} // namespace

session_capacity session_capacity_of_this_machine(void)
{
    const guint cpus = usable_cpus();
    const double per_cpu = planned_share * 100.0 / measured_percent_per_session;
    return {cpus, measured_percent_per_session, std::max(1u, static_cast<guint>(std::floor(cpus * per_cpu)))};
}

std::string session_capacity_describe(const session_capacity &capacity)
{
    g_autofree gchar *text =
        g_strdup_printf("%u sessions at once (%u CPUs at about %.1f%% of one per session, half of each planned)",
                        capacity.sessions, capacity.cpus, capacity.percent_per_session);
    return text;
}
