// Any request head a client can send: a leg that passes the checks is passed
// on in a head whose lines are exactly the tunnel's own (nothing the client
// sent can end a line or start a header there), and any answer of the RTSP
// server is read within its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tunnel_request.h"

namespace {

// The input's fields are separated by NUL bytes, which no header value holds;
// a field left out is a header left out.
std::vector<std::string> fields_of(const uint8_t *data, size_t size)
{
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; i++)
    {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back() += static_cast<char>(data[i]);
    }
    return fields;
}

const char *field(const std::vector<std::string> &fields, size_t at)
{
    return at < fields.size() ? fields[at].c_str() : nullptr;
}

void check_passed_on_head(const std::string &head, const tunnel_leg_request &leg)
{
    size_t lines = 0;
    for (size_t start = 0; start < head.size();)
    {
        const size_t end = head.find("\r\n", start);
        if (end == std::string::npos)
            abort();
        const std::string line = head.substr(start, end - start);
        if (line.find_first_of("\r\n") != std::string::npos)
            abort();
        // The request line: method, the target, version; three parts only.
        if (lines == 0 && line != (leg.kind == tunnel_leg_kind::get ? "GET " : "POST ") + leg.target + " HTTP/1.0")
            abort();
        start = end + 2;
        lines++;
    }
    const size_t expected = leg.kind == tunnel_leg_kind::get ? 6 : 7; // with the blank line
    if (lines != expected || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)
        abort();
    if (leg.target.find(' ') != std::string::npos || leg.cookie.find_first_of(" \t") != std::string::npos)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> fields = fields_of(data, size);
    tunnel_request_head head;
    head.method = field(fields, 0);
    head.target = field(fields, 1);
    head.cookie = field(fields, 2);
    head.accept = field(fields, 3);
    head.content_type = field(fields, 4);
    head.content_length = field(fields, 5);
    head.transfer_encoding = field(fields, 6);
    tunnel_leg_request leg;
    if (tunnel_request_check(head, &leg) == 0)
        check_passed_on_head(tunnel_request_upstream_head(leg), leg);

    // An exact-size copy, so ASan sees a read past the end.
    std::unique_ptr<char[]> copy(new char[size]);
    if (size > 0)
        memcpy(copy.get(), data, size);
    size_t head_size = 0;
    const unsigned status = tunnel_request_answer_status(copy.get(), size, &head_size);
    if (status != 0 && (head_size > size || head_size < 4))
        abort();
    return 0;
}
