#include "std2parser.h"

namespace {

// The conversion proper; false when the text is refused.
bool convert(const gchar *text, gint *value)
{
    if (text == nullptr)
        return false;
    const bool negative = *text == '-';
    if (*text == '+' || *text == '-')
        ++text;
    if (*text == '\0')
        return false;

    // The magnitude of G_MININT is one more than G_MAXINT.
    const gint64 limit = negative ? -static_cast<gint64>(G_MININT) : G_MAXINT;
    gint64 magnitude = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        magnitude = magnitude * 10 + (*text - '0');
        // Checked at every digit, so any number of digits cannot overflow.
        if (magnitude > limit)
            return false;
    }
    *value = static_cast<gint>(negative ? -magnitude : magnitude);
    return true;
}

} // namespace

gint string_to_gint(const gchar *text, gint *failed)
{
    gint value = 0;
    const bool converted = convert(text, &value);
    if (failed != nullptr)
        *failed = converted ? 0 : 1;
    return converted ? value : 0;
}
