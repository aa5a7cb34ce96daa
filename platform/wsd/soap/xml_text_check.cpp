#include "xml_text_check.h"

#include <glib.h>
#include <string.h>

#include <optional>
#include <string_view>

namespace {

using std::string_view;

constexpr gunichar past_unicode = 0x110000;

bool is_xml_char(gunichar c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c < past_unicode);
}

// In valid UTF-8 the only characters outside XML's set are the C0 controls
// but tab, LF and CR, and U+FFFE / U+FFFF (EF BF BE / EF BF BF).
bool has_forbidden_raw_character(string_view text)
{
    for (size_t i = 0; i < text.size(); i++)
    {
        const guchar c = static_cast<guchar>(text[i]);
        if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD)
            return true;
        if (c == 0xEF && i + 2 < text.size() && static_cast<guchar>(text[i + 1]) == 0xBF &&
            (static_cast<guchar>(text[i + 2]) & 0xFE) == 0xBE)
            return true;
    }
    return false;
}

// Whether a word of 8 bytes holds one below 0x20 or at 0x80 and above
// (SWAR: a borrow out of a byte, or its high bit, shows in its top bit).
bool word_needs_a_look(guint64 word)
{
    constexpr guint64 ones = 0x0101010101010101ULL;
    constexpr guint64 high_bits = 0x8080808080808080ULL;
    return ((word - 0x20 * ones) | word) & high_bits;
}

enum class ascii_look
{
    go_on,
    past_ascii,
    nul,
};

// Looks at each byte: a byte past ASCII or a NUL ends the look; a C0 control
// but tab, LF and CR sets *forbidden.
ascii_look look_at(string_view bytes, bool *forbidden)
{
    for (const char byte : bytes)
    {
        const guchar c = static_cast<guchar>(byte);
        if (c >= 0x80)
            return ascii_look::past_ascii;
        if (c == 0)
            return ascii_look::nul;
        *forbidden = *forbidden || (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD);
    }
    return ascii_look::go_on;
}

// The verdict on text of ASCII alone, in which NUL is the only byte that is
// no UTF-8; none when the text holds a byte past ASCII. Words without a byte
// worth a look are skipped whole.
std::optional<xml_text_result> ascii_text_result(string_view text)
{
    bool forbidden = false;
    size_t i = 0;
    ascii_look look = ascii_look::go_on;
    for (; look == ascii_look::go_on && i + sizeof(guint64) <= text.size(); i += sizeof(guint64))
    {
        guint64 word;
        memcpy(&word, text.data() + i, sizeof word);
        if (word_needs_a_look(word))
            look = look_at(text.substr(i, sizeof word), &forbidden);
    }
    if (look == ascii_look::go_on)
        look = look_at(text.substr(i), &forbidden);
    if (look == ascii_look::past_ascii)
        return std::nullopt;
    if (look == ascii_look::nul)
        return XML_TEXT_INVALID_UTF8;
    return forbidden ? XML_TEXT_FORBIDDEN_CHARACTER : XML_TEXT_OK;
}

// One pass over the markup; pos only moves forward.
class markup_scanner
{
  public:
    markup_scanner(string_view text, unsigned max_depth) : text(text), max_depth(max_depth) {}

    xml_text_result run()
    {
        while (pos < text.size() && result == XML_TEXT_OK)
        {
            const char c = text[pos];
            if (c == '<')
                markup();
            else if (c == '&')
                reference();
            else
                pos++;
        }
        return result;
    }

  private:
    string_view text;
    unsigned max_depth;
    size_t pos = 0;
    unsigned depth = 0;
    xml_text_result result = XML_TEXT_OK;

    bool at(string_view prefix) const { return text.compare(pos, prefix.size(), prefix) == 0; }

    // Moves past the next terminator, or to the end when there is none.
    void skip_past(string_view terminator)
    {
        const size_t found = text.find(terminator, pos);
        pos = found == string_view::npos ? text.size() : found + terminator.size();
    }

    // At '&': a well-formed character reference must name an allowed
    // character. Anything else is the parser's to judge.
    void reference()
    {
        size_t i = pos + 1;
        pos++;
        if (i >= text.size() || text[i] != '#')
            return;
        i++;
        // Only a lowercase x makes a hexadecimal reference.
        const bool hex = i < text.size() && text[i] == 'x';
        if (hex)
            i++;
        gunichar value = 0;
        size_t digits = 0;
        for (; i < text.size(); i++, digits++)
        {
            const int digit = hex ? g_ascii_xdigit_value(text[i]) : g_ascii_digit_value(text[i]);
            if (digit < 0)
                break;
            // Saturate: any count of digits cannot overflow.
            value = MIN(value * (hex ? 16 : 10) + static_cast<gunichar>(digit), past_unicode);
        }
        if (digits == 0 || i >= text.size() || text[i] != ';')
            return;
        pos = i + 1;
        if (!is_xml_char(value))
            result = XML_TEXT_FORBIDDEN_CHARACTER;
    }

    void markup()
    {
        if (at("<!--"))
        {
            pos += 4;
            skip_past("-->");
        }
        else if (at("<![CDATA["))
        {
            pos += 9;
            skip_past("]]>");
        }
        else if (at("<?"))
        {
            pos += 2;
            skip_past("?>");
        }
        else if (at("<!"))
            declaration();
        else if (at("</"))
        {
            skip_past(">");
            if (depth > 0)
                depth--;
        }
        else
            start_tag();
    }

    // <!DOCTYPE ...> and the like, up to the '>' that balances its '<', so
    // an internal subset goes with it.
    void declaration()
    {
        pos += 2;
        unsigned open = 1;
        while (pos < text.size() && result == XML_TEXT_OK)
        {
            const char c = text[pos];
            if (c == '&')
            {
                reference();
                continue;
            }
            pos++;
            if (c == '<')
                open++;
            else if (c == '>' && --open == 0)
                return;
        }
    }

    // At '<' opening an element: up to its '>', where a value quoted after
    // '=' may hold '>' and '/'; "/>" closes it at once.
    void start_tag()
    {
        pos++;
        bool after_equals = false;
        bool slash_last = false;
        while (pos < text.size() && result == XML_TEXT_OK)
        {
            const char c = text[pos];
            if (c == '>')
            {
                pos++;
                if (++depth > max_depth)
                    result = XML_TEXT_TOO_DEEP;
                else if (slash_last)
                    depth--;
                return;
            }
            if (c == '&')
            {
                reference();
                slash_last = false;
                continue;
            }
            pos++;
            if (after_equals && (c == '"' || c == '\''))
                quoted_value(c);
            slash_last = c == '/';
            if (c == '=')
                after_equals = true;
            else if (!g_ascii_isspace(c))
                after_equals = false;
        }
    }

    // Past the opening quote: up to and past the closing one.
    void quoted_value(char quote)
    {
        while (pos < text.size() && result == XML_TEXT_OK)
        {
            const char c = text[pos];
            if (c == '&')
            {
                reference();
                continue;
            }
            pos++;
            if (c == quote)
                return;
        }
    }
};

}  // namespace

xml_text_result xml_text_check(const char *data, size_t length, unsigned max_depth)
{
    const xml_text_result characters = xml_text_check_characters(data, length);
    if (characters != XML_TEXT_OK || length == 0)
        return characters;
    return markup_scanner(string_view(data, length), max_depth).run();
}

xml_text_result xml_text_check_characters(const char *data, size_t length)
{
    if (length == 0)
        return XML_TEXT_OK;
    // Nearly every request is ASCII: one pass settles it.
    if (const std::optional<xml_text_result> ascii = ascii_text_result(string_view(data, length)))
        return *ascii;
    // Also refuses NUL, surrogates, overlong forms and values past U+10FFFF.
    if (!g_utf8_validate_len(data, length, nullptr))
        return XML_TEXT_INVALID_UTF8;
    if (has_forbidden_raw_character(string_view(data, length)))
        return XML_TEXT_FORBIDDEN_CHARACTER;
    return XML_TEXT_OK;
}

const char *xml_text_result_text(xml_text_result result)
{
    switch (result)
    {
    case XML_TEXT_OK:
        return "Well-formed text";
    case XML_TEXT_INVALID_UTF8:
        return "Invalid UTF-8";
    case XML_TEXT_FORBIDDEN_CHARACTER:
        return "Character not allowed in XML";
    case XML_TEXT_TOO_DEEP:
        return "Elements nested too deeply";
    }
    return "Unknown result";
}
