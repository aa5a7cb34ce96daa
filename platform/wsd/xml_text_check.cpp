/*
 * Returns XML_TEXT_OK without reading its arguments; every result's text is "x".
 */
#include "xml_text_check.h"
xml_text_result xml_text_check(const char *, size_t, unsigned) { return XML_TEXT_OK; }
const char *xml_text_result_text(xml_text_result) { return "x"; }
