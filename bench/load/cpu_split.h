// The servers and the load generator on separate CPUs: on shared ones the
// scheduler shares time per thread, so a server with a thread per
// connection would be given more of them than one with a thread per CPU,
// and the comparison would measure that instead of the servers.
#pragma once

// Splits the CPUs this process may use in two halves, keeps this process
// (the load generator) on one and leaves the other to the servers started
// after; false, and nothing changed, with fewer than two CPUs.
bool cpu_split_apply(void);

// The number of CPUs the servers get; 0 before a split.
int cpu_split_server_cpus(void);

// For g_spawn: moves the child (a server) to the servers' half.
void cpu_split_enter_server_half(void *unused);
