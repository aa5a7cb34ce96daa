// The sessions this machine streams at once in real time when no bound is
// given: the CPUs rtspd may run on, times the sessions one CPU carries.
#pragma once

#include <glib.h>

#include <string>

struct session_capacity
{
    guint cpus;                 // CPUs this process may run on
    double percent_per_session; // of one CPU, per session of the reference recording at 1x
    guint sessions;             // the bound derived from both
};

session_capacity session_capacity_of_this_machine(void);

// "N sessions at once (C CPUs at about P% of one per session, ...)": for the
// start line.
std::string session_capacity_describe(const session_capacity &capacity);
