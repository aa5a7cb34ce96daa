// What a rewrite of a file keeps of the file it replaces.
#pragma once

#include <sys/types.h>

struct file_attributes
{
    mode_t mode;  // permission bits
    uid_t owner;
    gid_t group;
    bool existed; // false: a new file, which gets mode and the writer's own owner and group
};
