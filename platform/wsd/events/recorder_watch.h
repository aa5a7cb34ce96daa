// The recorder's view followed, from the recordings watch's thread: when it
// is a new one, each job's JobState follows it, and each receiver whose
// state changed raises Receiver/ChangeState with its new state. An
// unchanged view is the same one, so a look at it costs nothing however
// many jobs there are.
#pragma once

#include "recorder_view.h"

// before: the view followed last, NULL at the first look.
void recorder_watch_follow(const recorder_view *before, const recorder_view &now);
