// The parameter-file library: reads and writes keys of groups in GLib
// key-files. Paths are absolute device paths, resolved under the device root;
// error messages name the device path, never the host path behind it.
//
// Both calls take: the address of the caller's GError pointer (NULL before
// the call), the path, the group, then any number of triples (key name, GType,
// and for reading the address of the variable that receives the value, for
// writing the value itself), then NULL in the place of the next key name.
// A call with no triple asks whether the group exists (reading; a group with
// no keys exists) or creates it (writing). Only G_TYPE_STRING is supported;
// a read string is a new GLib string for g_free. Both return TRUE on success;
// the error is set only on failure, and a failed read leaves every receiving
// variable as it was.
//
// Values are stored with GKeyFile's string escapes, so any UTF-8 text comes
// back byte for byte, blanks, backslashes and line breaks included.
//
// Both are safe to call from many threads at once. A write replaces the file
// atomically (a reader sees the whole old or the whole new file) and keeps
// every other group, key and comment; it creates a missing file (mode 0644)
// or group, but not a missing folder, and keeps the mode of an existing file.
// A write through a symbolic link replaces the file it leads to, which must
// lie under the device root; the link stays. Writers of one file are
// serialised, across threads and processes, by a lock file beside it
// (".<name>.lock", private to this process's user, there only while a write
// is under way), so none loses another's keys; a writer that cannot get the lock within a few seconds fails with
// PARAM_FILE_ERROR_WRITE. Readers take no lock. A file over 64 MiB is not read
// (PARAM_FILE_ERROR_READ).
//
// A read keeps the file it parsed for the next reads of this process (up to
// 64 files, the least recently used going first), which use it again, with
// no file opened, as long as a stat of the path shows the same file: device,
// inode, size, modification and change times. Any change, by any process,
// leads to the file being read again; a write of this process forgets what
// it replaced. A file changed within the current clock tick (second, where
// the file system keeps whole seconds) is not kept, since a further change
// could keep its times. Failures are not kept: each read meets them afresh.
#pragma once

#include <glib-object.h>
#include <glib.h>

#define PARAM_FILE_API __attribute__((visibility("default")))

extern "C" {

#define PARAM_FILE_ERROR (param_file_error_quark())
PARAM_FILE_API GQuark param_file_error_quark(void);

typedef enum
{
    PARAM_FILE_ERROR_GROUP_NOT_FOUND = 1,  // the file has no such group
    PARAM_FILE_ERROR_KEY_NOT_FOUND = 2,    // the group has no such key
    PARAM_FILE_ERROR_FILE_NOT_FOUND = 3,   // the file does not exist
    PARAM_FILE_ERROR_READ = 4,             // the file exists but cannot be read (e.g. it is a folder)
    PARAM_FILE_ERROR_PARSE = 5,            // the file is not a valid key-file, or a value is no valid text
    PARAM_FILE_ERROR_UNSUPPORTED_TYPE = 6, // a triple names a GType other than G_TYPE_STRING
    PARAM_FILE_ERROR_WRITE = 7,            // the new file could not be written or put in place
    PARAM_FILE_ERROR_INVALID = 8,          // a NULL or relative path, NULL group, NULL receiving address or value;
                                           // for writing, a group, key or value a key-file cannot hold
    PARAM_FILE_ERROR_GROUP_EXISTS = 9,     // a group to be created is there already
    PARAM_FILE_ERROR_TOO_MANY_GROUPS = 10, // a group to be created would pass the bound of groups
} ParamFileError;

PARAM_FILE_API gboolean param_file_get_key_value_pairs_from_group(GError **error, const gchar *path,
                                                                  const gchar *group, ...) G_GNUC_NULL_TERMINATED;

PARAM_FILE_API gboolean param_file_set_group_name_and_key_value_pairs(GError **error, const gchar *path,
                                                                      const gchar *group, ...) G_GNUC_NULL_TERMINATED;

// The names of the file's groups in file order, a NULL-terminated array for
// g_strfreev, or NULL with the error set as a read would set it (a missing
// file gives PARAM_FILE_ERROR_FILE_NOT_FOUND, an empty file an empty array).
PARAM_FILE_API gchar **param_file_get_group_names(GError **error, const gchar *path);

// Calls on whole groups, for files whose groups are objects clients create
// and delete (receivers, recordings, jobs). Each decides and writes under
// the writers' lock, as a write of keys does, so concurrent callers cannot
// both pass a check that only one of them should; each takes the triples as
// the writing call above does, and a refusal leaves the file as it was.

// Creates group with the triples' keys, unless the file has that group
// already (PARAM_FILE_ERROR_GROUP_EXISTS) or holds max_groups groups or more
// (PARAM_FILE_ERROR_TOO_MANY_GROUPS). Creates a missing file as a write does.
PARAM_FILE_API gboolean param_file_create_group(GError **error, const gchar *path, const gchar *group, guint max_groups,
                                                ...) G_GNUC_NULL_TERMINATED;

// Sets keys of a group that exists, else PARAM_FILE_ERROR_GROUP_NOT_FOUND:
// a group removed meanwhile is not made again with only some of its keys.
PARAM_FILE_API gboolean param_file_update_group(GError **error, const gchar *path, const gchar *group,
                                                ...) G_GNUC_NULL_TERMINATED;

// Removes group with its keys, else PARAM_FILE_ERROR_GROUP_NOT_FOUND.
PARAM_FILE_API gboolean param_file_remove_group(GError **error, const gchar *path, const gchar *group);

// Called once per group, in file order, with the values of the keys asked
// for: values[i] is keys[i]'s value, NULL when the group lacks it or it holds
// no valid text. The values live only as long as the call.
typedef void (*param_file_group_visitor)(const gchar *group, const gchar *const *values, gpointer data);

// Reads every group of the file at once: for a caller that takes in the
// whole file (a group per recording) and would otherwise look each group and
// key up on its own. keys is NULL-terminated. FALSE with the error set as a
// read would set it, visit not called then.
PARAM_FILE_API gboolean param_file_read_groups(GError **error, const gchar *path, const gchar *const *keys,
                                               param_file_group_visitor visit, gpointer data);

// As param_file_read_groups, but the file is read afresh and nothing of it
// is kept: for a caller that keeps what it took from a large file itself and
// tells a change of the file on its own, so the file is not held twice.
PARAM_FILE_API gboolean param_file_read_groups_unkept(GError **error, const gchar *path, const gchar *const *keys,
                                                      param_file_group_visitor visit, gpointer data);
}
