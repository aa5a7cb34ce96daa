#include "request_framing.h"

#include <glib.h>
#include <string.h>

#include <string>
#include <string_view>

namespace {

struct framing_headers
{
    const char *content_length = nullptr;
    bool lengths_differ = false;
    bool blank_in_name = false;
    bool folded = false;
    unsigned transfer_encodings = 0;
    std::string codings; // the Transfer-Encoding values, joined as one list
};

// libmicrohttpd appends a folded line (one starting with a blank) to the
// name of the header before it: "Transfer-Encoding:" folded onto " chunked"
// arrives as the name "Transfer-Encodingchunked" with an empty value, and the
// body would be read as having no framing at all.
bool is_folded_framing_name(const char *key)
{
    for (const char *name : {MHD_HTTP_HEADER_TRANSFER_ENCODING, MHD_HTTP_HEADER_CONTENT_LENGTH})
    {
        const size_t length = strlen(name);
        if (g_ascii_strncasecmp(key, name, length) == 0 && key[length] != '\0')
            return true;
    }
    return false;
}

MHD_Result note_framing_header(void *cls, enum MHD_ValueKind, const char *key, const char *value)
{
    auto *framing = static_cast<framing_headers *>(cls);
    if (strpbrk(key, " \t") != nullptr)
        framing->blank_in_name = true;
    if (is_folded_framing_name(key))
        framing->folded = true;
    if (g_ascii_strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0)
    {
        if (framing->transfer_encodings++ > 0)
            framing->codings += ',';
        framing->codings += value ? value : "";
    }
    else if (g_ascii_strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0)
    {
        if (framing->content_length && strcmp(framing->content_length, value) != 0)
            framing->lengths_differ = true;
        framing->content_length = value;
    }
    return MHD_YES;
}

bool is_token_char(char c)
{
    return g_ascii_isalnum(c) || strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

std::string_view trim_blanks(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_chunked(std::string_view coding)
{
    return coding.size() == 7 && g_ascii_strncasecmp(coding.data(), "chunked", 7) == 0;
}

// A transfer-coding is a token, optionally with parameters after ';'. Only
// the list "chunked" is one this server undoes.
request_framing judge_codings(std::string_view codings)
{
    bool chunked_alone = true;
    unsigned count = 0;
    while (true)
    {
        const size_t comma = codings.find(',');
        const std::string_view element = trim_blanks(codings.substr(0, comma));
        const std::string_view name = trim_blanks(element.substr(0, element.find(';')));
        if (name.empty())
            return REQUEST_FRAMING_MALFORMED;
        for (char c : name)
            if (!is_token_char(c))
                return REQUEST_FRAMING_MALFORMED;
        if (++count > 1 || !is_chunked(element))
            chunked_alone = false;
        if (comma == std::string_view::npos)
            break;
        codings.remove_prefix(comma + 1);
    }
    return chunked_alone ? REQUEST_FRAMING_PLAIN : REQUEST_FRAMING_UNSUPPORTED_CODING;
}

} // namespace

request_framing request_framing_of(MHD_Connection *connection)
{
    framing_headers framing;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, note_framing_header, &framing);
    if (framing.lengths_differ || framing.blank_in_name || framing.folded ||
        (framing.transfer_encodings > 0 && framing.content_length))
        return REQUEST_FRAMING_MALFORMED;
    if (framing.transfer_encodings == 0)
        return REQUEST_FRAMING_PLAIN;
    return judge_codings(framing.codings);
}
