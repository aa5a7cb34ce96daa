// Putting a file's new contents in place so that no reader ever sees a part
// of them and a failure leaves the old file as it was.
#pragma once

#include <glib.h>

#include "file_attributes.h"

// Writes contents to a new file beside host_path, syncs it, renames it over
// host_path and syncs the folder (folder_fd, a descriptor of it). The new
// file gets exactly the mode of attributes and, when it replaces a file, that
// file's owner and group. On failure PARAM_FILE_ERROR_WRITE is set, naming
// device_path, and no temporary file is left; only a failed folder sync
// comes after the new file is in place.
gboolean atomic_replace(int folder_fd, const gchar *host_path, const gchar *device_path, const gchar *contents,
                        gsize length, const file_attributes &attributes, GError **error);

// Removes the temporary files that writers of the file named name, killed
// before they could finish, left in the folder (folder_fd). Only regular
// files of this user that bear exactly the temporary name pattern go; links
// are not followed. Call with the file's write lock held, when no temporary
// file of it can be in use.
void atomic_replace_remove_leftovers(int folder_fd, const gchar *name);
