// The topics the device raises, as GetEventProperties lists them.
#pragma once

extern const char topic_create_recording[];
extern const char topic_delete_recording[];
extern const char topic_recording_configuration[];
extern const char topic_create_track[];
extern const char topic_delete_track[];
extern const char topic_job_state[];
extern const char topic_recording_state[];
extern const char topic_track_state[];
extern const char topic_receiver_change_state[];

// The topic set, as literal XML declaring its own namespaces.
extern const char event_topic_set[];
