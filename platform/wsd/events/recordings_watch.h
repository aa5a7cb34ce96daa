// The recordings configuration watched for change, however it changes (a
// reload, a write through the parameter-file library, an edit): once a
// second the recordings catalog is looked at, and when it is a new one its
// recordings are compared with the last reading and what appeared, changed
// or went is raised as events, with each recording's state as a property.
// A recording whose media is still being learnt is told apart only once it
// is known. Each look also follows the recorder (recorder_watch.h), whose
// Active jobs make the recordings they record into recording.
#pragma once

// The first reading, made at once, only sets the properties.
void recordings_watch_start(void);
void recordings_watch_stop(void);
