#include "duration_grammar.h"

#include <string.h>

#include "duration/duration.h"

namespace {

constexpr gint64 max_total = 4294967295;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

enum class item_kind
{
    years,
    months,
    days,
    time_designator,
    hours,
    minutes,
    seconds,
};

struct item
{
    item_kind kind;
    char letter;
    gint64 unit;       // 0: not counted
    bool points_allowed;
};

// In the order they must stand.
constexpr item items[] = {
    {item_kind::years, 'Y', 0, false},
    {item_kind::months, 'M', 0, false},
    {item_kind::days, 'D', 86400, false},
    {item_kind::time_designator, 'T', 0, false},
    {item_kind::hours, 'H', 3600, false},
    {item_kind::minutes, 'M', 60, false},
    {item_kind::seconds, 'S', 1, true},
};

// The length of the item at text (its number and its letter), or 0 when it
// does not stand there.
size_t item_length(const item &wanted, const char *text)
{
    if (wanted.kind == item_kind::time_designator)
        return text[0] == 'T' ? 1 : 0;
    size_t length = 0;
    while (is_digit(text[length]) || (wanted.points_allowed && text[length] == '.'))
        ++length;
    if (length == 0 || text[length] != wanted.letter)
        return 0;
    return length + 1;
}

// The whole units before the letter or the first point; false when the
// number does not fit in 63 bits.
bool whole_units(const char *text, gint64 *units)
{
    gint64 value = 0;
    for (; is_digit(*text); ++text)
    {
        const gint64 digit = *text - '0';
        if (value > (G_MAXINT64 - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *units = value;
    return true;
}

} // namespace

int duration_grammar_parse(const char *text, gint64 *seconds)
{
    if (strlen(text) < 3)
        return DURATION_PARSE_ERROR;
    gint64 sign = 1;
    const char *at = text;
    if (at[0] == '-')
    {
        sign = -1;
        ++at;
    }
    if (at[0] != 'P')
        return DURATION_PARSE_ERROR;
    ++at;

    // Every item that stands in order is taken first; each is then judged in
    // turn, so an item that fails outranks text left over after the items.
    bool after_time_designator = false;
    bool undetermined = false;
    bool counted = false;
    bool any_item = false;
    gint64 total = 0;
    for (const item &wanted : items)
    {
        const size_t length = item_length(wanted, at);
        if (length == 0)
            continue;
        any_item = true;
        switch (wanted.kind)
        {
        case item_kind::years:
        case item_kind::months:
            undetermined = true;
            break;
        case item_kind::time_designator:
            after_time_designator = true;
            break;
        case item_kind::hours:
        case item_kind::minutes:
        case item_kind::seconds:
            if (!after_time_designator)
                return DURATION_PARSE_ERROR;
            [[fallthrough]];
        case item_kind::days:
        {
            gint64 units = 0;
            if (!whole_units(at, &units) || units > (max_total - total) / wanted.unit)
                return DURATION_OVERFLOW;
            total += units * wanted.unit;
            counted = true;
            break;
        }
        }
        at += length;
    }
    if (!any_item || *at != '\0')
        return DURATION_PARSE_ERROR;
    if (undetermined)
        return DURATION_UNDETERMINED;
    if (!counted)
        return DURATION_PARSE_ERROR;
    *seconds = sign * total;
    return DURATION_OK;
}
