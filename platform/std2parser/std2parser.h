// The configuration parser: reads "[Group]" / "key=value" files such as
// /etc/rtsp/rtsp.conf. Paths are device paths, resolved under the device root.
#pragma once

#include <glib.h>

extern "C" {

typedef struct std2parser std2parser;

// One entry of a loaded file. The texts belong to the parser and stay valid
// and writable until std2parser_free. group is NULL for entries before the first
// "[Group]" line.
typedef struct std2parser_cfg
{
    gchar *group;
    gchar *key;
    gchar *value;
} std2parser_cfg;

// A new parser with nothing loaded; never NULL.
std2parser *std2parser_new(void);

// Loads a file, replacing what was loaded before. Nonzero when it was loaded.
int std2parser_load_cfg(std2parser *parser, const char *path);

// The next entry in file order, or NULL after the last.
std2parser_cfg *std2parser_get_next_cfg(std2parser *parser);

// Releases the parser and its entries. NULL is allowed.
void std2parser_free(std2parser *parser);

// Converts a whole text of an optional sign and decimal digits to a gint.
// *failed is written on every call: 0 when converted, nonzero when not.
gint string_to_gint(const gchar *text, gint *failed);
}
