// The goals of the many-connection cases: wsd beside the bare gSOAP server,
// and signed requests beside wsd's floor, at the same connection count.
#pragma once

#include <vector>

#include "load_report.h"

// Ratios of the rows at the largest connection count; a figure missing from
// the report gives a ratio of 0.
std::vector<goal_ratio> connection_goals(const load_report &report);
