// Any text: the parser gives one of its four results, writes seconds only
// when it accepts, never reports a magnitude above 4294967295 seconds, and
// agrees in result and seconds with the grammar's second reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "duration/duration.h"
#include "duration_grammar.h"

namespace {

constexpr gint64 sentinel = 0x5a5a5a5a5a5a5a5a;
constexpr gint64 max_seconds = 4294967295;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The parser takes a NUL-terminated text; an inner NUL simply ends it.
    const std::string text(reinterpret_cast<const char *>(data), size);

    gint64 seconds = sentinel;
    const int result = wsd_parse_xsd_durationl(text.c_str(), &seconds);

    switch (result) {
    case DURATION_OK:
        if (seconds < -max_seconds || seconds > max_seconds) {
            abort();
        }
        // Only "-P" texts may give a negative count.
        if (seconds < 0 && text.compare(0, 2, "-P") != 0) {
            abort();
        }
        break;
    case DURATION_PARSE_ERROR:
    case DURATION_UNDETERMINED:
    case DURATION_OVERFLOW:
        if (seconds != sentinel) {
            abort();
        }
        break;
    default:
        abort();
    }

    gint64 expected = sentinel;
    if (duration_grammar_parse(text.c_str(), &expected) != result || expected != seconds) {
        abort();
    }

    // Nothing carries over between calls.
    gint64 again = sentinel;
    if (wsd_parse_xsd_durationl(text.c_str(), &again) != result || again != seconds) {
        abort();
    }
    return 0;
}
