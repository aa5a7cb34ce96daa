// The configuration parser: reads "[Group]" / "key=value" files such as
// /etc/rtsp/rtsp.conf. Paths are device paths, resolved under the device root.
//
// Grammar, one line at a time (lines end at "\n"; the last line needs none).
// "Blanks" are ASCII white space: space, tab, "\r", "\v", "\f".
// - Blank lines, and lines whose first non-blank byte is "#", are ignored.
//   There are no comments at the end of a line: "Port=554 # x" has the value
//   "554 # x".
// - "[Group]", with blanks allowed around it, starts a group. The name is
//   exactly what stands between the "[" and the last "]", blanks included.
//   A line whose first non-blank byte is "[" is always a group line.
// - "key=value" is an entry of the current group. Blanks around the key and
//   before the value are dropped; blanks after the value are KEPT, the caller
//   trims them. That includes the "\r" of a CRLF line end. The first "="
//   splits, so a value may hold further "=".
// - Entries before the first group line have a NULL group.
// - Malformed lines are skipped and the rest of the file still loads: a line
//   with no "=", an empty key, a line holding a NUL byte (its texts would be
//   cut short), and a "[" line that does not end in "]" (such as "[Group" or
//   "[Group] # note"). The entries after such a broken group line belong to
//   no group anyone named, so they are skipped too, up to the next good group
//   line.
// Bytes are taken as they are: a file need not be valid UTF-8, and lines may
// be of any length within the file's size limit.
#pragma once

#include <glib.h>

extern "C" {

typedef struct std2parser std2parser;

// One entry of a loaded file. The texts belong to the parser and stay valid
// and writable until std2parser_free or the next load (each entry has texts of
// its own, so trimming one in place touches nothing else). group is NULL for
// entries before the first "[Group]" line.
typedef struct std2parser_cfg
{
    gchar *group;
    gchar *key;
    gchar *value;
} std2parser_cfg;

// A new parser with nothing loaded; never NULL.
std2parser *std2parser_new(void);

// Loads a file, replacing what was loaded before, and restarts the iteration.
// Nonzero when it was loaded (an empty file loads, with no entries). A missing
// or unreadable file, a directory, or a file over 1 MiB gives 0 and leaves
// nothing loaded. A NULL parser or path gives 0. The parsed file is kept for
// the next loads of this process while a stat of the path shows the same file
// (device, inode, size, modification and change times) and that file was not
// changed within the clock tick it was read in; each load still gets entries
// of its own.
int std2parser_load_cfg(std2parser *parser, const char *path);

// The next entry in file order, or NULL after the last, when nothing is
// loaded, and for a NULL parser.
std2parser_cfg *std2parser_get_next_cfg(std2parser *parser);

// Releases the parser and its entries. NULL is allowed.
void std2parser_free(std2parser *parser);

// Converts a whole text of an optional sign and decimal digits to a gint.
// Accepted: one optional "+" or "-", then one or more ASCII digits "0".."9",
// and nothing else, with a value in G_MININT..G_MAXINT (leading zeros allowed).
// Refused: NULL, the empty text, any blank before, inside or after, a sign
// alone or doubled, "0x" and any other non-digit, and values out of range.
// *failed is written on every call: 0 when converted, nonzero when not (the
// result is then 0). failed may be NULL when the caller does not need it.
gint string_to_gint(const gchar *text, gint *failed);
}
