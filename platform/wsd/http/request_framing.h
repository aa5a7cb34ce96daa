// Whether a request's head says plainly where its body ends. A body framed
// two ways, or by a coding the server cannot undo, ends where one reader says
// and another does not: the bytes between could pass for a request of their
// own, or hold the connection while the server waits for an end that never
// comes.
#pragma once

#include <microhttpd.h>

typedef enum
{
    REQUEST_FRAMING_PLAIN,               // a Content-Length, "chunked" alone, or neither
    REQUEST_FRAMING_MALFORMED,           // 400: framed two ways, or a framing header ill-formed
    REQUEST_FRAMING_UNSUPPORTED_CODING,  // 501: a transfer-coding other than chunked
} request_framing;

// Judges the head libmicrohttpd parsed: Content-Length and Transfer-Encoding
// together or repeated with different values, a blank before a header's colon
// (libmicrohttpd keeps the name as written, a proxy may trim it), a framing
// header folded over two lines, an empty or ill-formed Transfer-Encoding, or
// a coding list other than "chunked".
request_framing request_framing_of(MHD_Connection *connection);
