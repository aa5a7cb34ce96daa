/*
 * Defines recordings_error_quark(), the GError domain that RECORDINGS_ERROR expands to.
 */
#include "recordings.h"

G_DEFINE_QUARK(recordings-error-quark, recordings_error)
