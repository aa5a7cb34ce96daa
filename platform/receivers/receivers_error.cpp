#include "receivers.h"

G_DEFINE_QUARK(receivers-error-quark, receivers_error)
