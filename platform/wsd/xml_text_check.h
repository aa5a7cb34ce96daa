// TEMPORARY STUB
#pragma once
#include <stddef.h>
// Declares a length-bounded text check whose result code, zero for XML_TEXT_OK, maps to a constant
// string.
typedef enum { XML_TEXT_OK, XML_TEXT_INVALID_UTF8, XML_TEXT_FORBIDDEN_CHARACTER, XML_TEXT_TOO_DEEP } xml_text_result;
xml_text_result xml_text_check(const char *data, size_t length, unsigned max_depth);
const char *xml_text_result_text(xml_text_result result);
