// A pre-check of a request body's bytes before gSOAP decodes it: gSOAP lets
// through text that is not UTF-8, characters XML forbids (a decoded "&#0;"
// cuts a string short) and deep nesting inside the parts it skips.
#pragma once

#include <stddef.h>

typedef enum
{
    XML_TEXT_OK,
    XML_TEXT_INVALID_UTF8,        // not well-formed UTF-8 (overlong, surrogates, > U+10FFFF, truncated, raw NUL)
    XML_TEXT_FORBIDDEN_CHARACTER, // a character XML 1.0 does not allow (raw, or as &#...; / &#x...;)
    XML_TEXT_TOO_DEEP,            // elements nested deeper than max_depth
} xml_text_result;

// Checks length bytes of an XML document; the outermost element is depth 1.
// Broken markup is left to the parser: only what is found up to where it
// breaks counts. Never reads past length; linear time; no allocation.
xml_text_result xml_text_check(const char *data, size_t length, unsigned max_depth);

// Checks length bytes of text that is no markup (a value to be sent as an
// element's content): well-formed UTF-8 of characters XML 1.0 allows. Never
// reads past length; no allocation.
xml_text_result xml_text_check_characters(const char *data, size_t length);

// A short English text for result, for a fault Reason.
const char *xml_text_result_text(xml_text_result result);
