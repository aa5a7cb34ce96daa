#include "tunnel_request.h"

#include <glib.h>
#include <string.h>

#include <string_view>

namespace {

constexpr size_t cookie_bytes_max = 128;
constexpr size_t target_bytes_max = 4096;
// What QuickTime clients declare for a POST whose end they do not know.
constexpr const char unknown_post_length[] = "32767";

// Visible ASCII only: nothing that could end or split a request line or a
// header, nothing a log or a parser could take for something else.
bool visible_ascii(const char *text, size_t limit)
{
    const size_t length = strlen(text);
    if (length == 0 || length > limit)
        return false;
    for (size_t i = 0; i < length; i++)
    {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte <= 0x20 || byte >= 0x7f)
            return false;
    }
    return true;
}

// The media type of a Content-Type or Accept element, without parameters
// and blanks, compared without regard to case.
bool is_tunnel_type(std::string_view element)
{
    element = element.substr(0, element.find(';'));
    while (!element.empty() && g_ascii_isspace(element.front()))
        element.remove_prefix(1);
    while (!element.empty() && g_ascii_isspace(element.back()))
        element.remove_suffix(1);
    const size_t length = strlen(tunnel_content_type);
    return element.size() == length && g_ascii_strncasecmp(element.data(), tunnel_content_type, length) == 0;
}

bool accepts_tunnel_type(const char *accept)
{
    if (!accept)
        return false;
    std::string_view elements(accept);
    for (;;)
    {
        const size_t comma = elements.find(',');
        if (is_tunnel_type(elements.substr(0, comma)))
            return true;
        if (comma == std::string_view::npos)
            return false;
        elements.remove_prefix(comma + 1);
    }
}

// Decimal digits only, as many as a 64-bit length takes.
bool is_length(const char *text)
{
    const size_t digits = strspn(text, "0123456789");
    return digits > 0 && digits <= 19 && text[digits] == '\0';
}

bool declares_body(const tunnel_request_head &head)
{
    return head.transfer_encoding || (head.content_length && strcmp(head.content_length, "0") != 0);
}

} // namespace

bool tunnel_request_serves(const char *path)
{
    return path && g_str_has_prefix(path, tunnel_path_prefix);
}

unsigned tunnel_request_check(const tunnel_request_head &head, tunnel_leg_request *leg)
{
    if (!head.method)
        return 400;
    const bool get = strcmp(head.method, "GET") == 0;
    const bool post = strcmp(head.method, "POST") == 0;
    if (!get && !post)
        return 405;
    if (get && !accepts_tunnel_type(head.accept))
        return 406;
    if (post && !(head.content_type && is_tunnel_type(head.content_type)))
        return 415;
    if (!head.cookie || !visible_ascii(head.cookie, cookie_bytes_max))
        return 400;
    if (!head.target || !visible_ascii(head.target, target_bytes_max) || !tunnel_request_serves(head.target))
        return 400;
    if ((get && declares_body(head)) || (head.content_length && !is_length(head.content_length)))
        return 400;
    leg->kind = get ? tunnel_leg_kind::get : tunnel_leg_kind::post;
    leg->target = head.target;
    leg->cookie = head.cookie;
    leg->content_length = post && head.content_length && !head.transfer_encoding ? head.content_length : "";
    return 0;
}

std::string tunnel_request_upstream_head(const tunnel_leg_request &leg)
{
    const bool get = leg.kind == tunnel_leg_kind::get;
    std::string head = get ? "GET " : "POST ";
    head += leg.target;
    head += " HTTP/1.0\r\nx-sessioncookie: ";
    head += leg.cookie;
    head += get ? "\r\nAccept: " : "\r\nContent-Type: ";
    head += tunnel_content_type;
    head += "\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";
    if (get && !leg.client_address.empty())
    {
        head += tunnel_client_header;
        head += ": ";
        head += leg.client_address;
        head += "\r\n";
    }
    if (!get)
    {
        head += "Content-Length: ";
        head += leg.content_length.empty() ? unknown_post_length : leg.content_length;
        head += "\r\n";
    }
    head += "\r\n";
    return head;
}

unsigned tunnel_request_answer_status(const char *data, size_t size, size_t *head_size)
{
    // What follows the head is binary: the search must not stop at a NUL.
    const char *end = static_cast<const char *>(memmem(data, size, "\r\n\r\n", 4));
    if (!end)
        return 0;
    *head_size = static_cast<size_t>(end - data) + 4;
    // "HTTP/1.x NNN" and a blank or the line's end after the code.
    if (*head_size < 16 || strncmp(data, "HTTP/1.", 7) != 0 || !g_ascii_isdigit(data[7]) || data[8] != ' ')
        return 1;
    unsigned status = 0;
    for (int i = 9; i < 12; i++)
    {
        if (!g_ascii_isdigit(data[i]))
            return 1;
        status = status * 10 + static_cast<unsigned>(data[i] - '0');
    }
    if (status < 100 || (data[12] != ' ' && data[12] != '\r'))
        return 1;
    return status;
}
