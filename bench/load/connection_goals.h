// The goals of the connection cases: wsd beside the bare gSOAP server and
// signed requests beside wsd's floor, at the same connection count; new
// clients beside held connections; the memory of a kept-alive connection.
#pragma once

#include <vector>

#include "load_report.h"

// The ratios of the rows at the largest connection count, and the figures
// of the held and kept-alive cases; a missing figure gives 0.
std::vector<load_goal> connection_goals(const load_report &report);
