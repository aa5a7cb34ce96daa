// Marks a function the plug-in hands to the host. The plug-in is compiled with
// -fvisibility=hidden; the version script (exports.map) then decides which of
// the marked symbols actually leave the library.
#pragma once

#define ZOZ_EXPORT __attribute__((visibility("default")))
