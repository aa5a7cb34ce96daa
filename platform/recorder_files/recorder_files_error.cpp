#include "recorder_files.h"

#include <mutex>

// A guarded static rather than G_DEFINE_QUARK: threads asking at once for the
// first time must get the same quark without a race.
GQuark recorder_files_error_quark(void)
{
    static std::once_flag once;
    static GQuark quark;
    std::call_once(once, [] { quark = g_quark_from_static_string("recorder-files-error-quark"); });
    return quark;
}
