#include "receivers.h"

// Set once, by whichever thread asks first: G_DEFINE_QUARK's unguarded
// static would be written by every thread that meets it unset at once.
GQuark receivers_error_quark(void)
{
    static const GQuark quark = g_quark_from_static_string("receivers-error-quark");
    return quark;
}
