/*
 * Defines wsd_error_quark(), the GQuark behind the WSD_ERROR domain.
 */
#include "wsd_error.h"

G_DEFINE_QUARK(wsd-error-quark, wsd_error)
