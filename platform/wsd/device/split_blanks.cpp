/*
 * Splits at single separator characters and then drops the empty pieces.
 */
#include "split_blanks.h"

#include <glib.h>

std::vector<std::string> split_blanks(const char *text)
{
    std::vector<std::string> items;
    if (!text)
        return items;
    g_auto(GStrv) parts = g_strsplit_set(text, " \t\r\n", -1);
    // Neighbouring separators give empty parts: "a", two blanks and "b" split into three, of which
    // two are kept.
    for (gchar **part = parts; *part; part++)
        if (**part)
            items.emplace_back(*part);
    return items;
}
