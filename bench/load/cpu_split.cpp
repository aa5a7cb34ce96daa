/*
 * Divides the usable CPUs between this process and the servers it starts. cpu_split_apply must
 * come first: it fills the mask and count that cpu_split_enter_server_half reads in the child,
 * which otherwise keeps its CPUs.
 */
#include "cpu_split.h"

#include <sched.h>

namespace {

cpu_set_t server_half;
int server_count = 0;

} // namespace

bool cpu_split_apply(void)
{
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) != 0 || CPU_COUNT(&usable) < 2)
        return false;
    cpu_set_t client_half;
    CPU_ZERO(&client_half);
    CPU_ZERO(&server_half);
    // The servers get the larger half: they are what is measured.
    const int clients = CPU_COUNT(&usable) / 2;
    int seen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
    {
        if (!CPU_ISSET(cpu, &usable))
            continue;
        // With five usable CPUs, the first two go to the client and three to the servers.
        CPU_SET(cpu, seen++ < clients ? &client_half : &server_half);
    }
    if (sched_setaffinity(0, sizeof client_half, &client_half) != 0)
        return false;
    server_count = CPU_COUNT(&server_half);
    return true;
}

int cpu_split_server_cpus(void)
{
    return server_count;
}

void cpu_split_enter_server_half(void *)
{
    if (server_count > 0)
        sched_setaffinity(0, sizeof server_half, &server_half);
}
