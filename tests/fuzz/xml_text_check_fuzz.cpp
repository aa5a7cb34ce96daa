// Any bytes: the check gives one of its four results, reads only what it is
// given (an exact-size copy, so ASan sees a read past the end), and agrees
// with itself on what more nesting room or fewer bytes can change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <glib.h>

#include "xml_text_check.h"

namespace {

constexpr unsigned max_depth = 32;

xml_text_result check(const uint8_t *data, size_t size, unsigned depth)
{
    std::unique_ptr<char[]> copy(new char[size]);
    if (size > 0)
        memcpy(copy.get(), data, size);
    return xml_text_check(copy.get(), size, depth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const xml_text_result result = check(data, size, max_depth);
    switch (result)
    {
    case XML_TEXT_OK:
    case XML_TEXT_INVALID_UTF8:
    case XML_TEXT_FORBIDDEN_CHARACTER:
    case XML_TEXT_TOO_DEEP:
        break;
    default:
        abort();
    }
    if (xml_text_result_text(result) == nullptr)
        abort();

    // The UTF-8 verdict is GLib's, whatever the markup.
    const bool valid = size == 0 || g_utf8_validate_len(reinterpret_cast<const char *>(data), size, nullptr);
    if ((result == XML_TEXT_INVALID_UTF8) == valid)
        abort();

    // Without a limit to speak of, only depth changes: a document too deep
    // is fine, unless a bad reference waits past where the scan stopped.
    const xml_text_result unlimited = check(data, size, G_MAXUINT);
    if (result == XML_TEXT_TOO_DEEP ? unlimited != XML_TEXT_OK && unlimited != XML_TEXT_FORBIDDEN_CHARACTER
                                    : unlimited != result)
        abort();

    // Nothing carries over between calls.
    if (check(data, size, max_depth) != result)
        abort();
    return 0;
}
