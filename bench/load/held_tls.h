// The held-connection case on a TLS listener: a wsd of its own serving
// HTTPS with a certificate made for the run.
#pragma once

#include "load_options.h"
#include "load_report.h"

// Adds the silent-TLS rows to report; false when wsd could not be started.
bool measure_tls_beside_held(const load_options &options, int connections, int addresses, load_report *report);
