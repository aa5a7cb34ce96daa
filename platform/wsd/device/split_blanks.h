// Lists kept as one text of blank separated items: the device's scopes, and
// the Types and Scopes of a Probe.
#pragma once

#include <string>
#include <vector>

// The items of text between spaces, tabs and line breaks, empty ones left
// out; none for NULL.
std::vector<std::string> split_blanks(const char *text);
