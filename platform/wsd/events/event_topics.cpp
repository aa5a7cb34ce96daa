/*
 * Holds the device's topics in two forms: paths that name a topic in code, and one literal XML set
 * that describes them to clients. Each path appears in the set as nested elements, but nothing in
 * the code ties the two together. A topic added, renamed or removed has to be changed in both,
 * along with the items its description lists.
 */
#include "event_topics.h"

// The paths have no prefix, because notification_message_fill puts tns1: in front: this one is
// sent as tns1:RecordingConfig/CreateRecording. A prefix written here would appear twice.
const char topic_create_recording[] = "RecordingConfig/CreateRecording";
const char topic_delete_recording[] = "RecordingConfig/DeleteRecording";
const char topic_recording_configuration[] = "RecordingConfig/RecordingConfiguration";
const char topic_create_track[] = "RecordingConfig/CreateTrack";
const char topic_delete_track[] = "RecordingConfig/DeleteTrack";
const char topic_job_state[] = "RecordingConfig/JobState";
// Three levels deep: in the set, State lies within Recording, which lies within RecordingHistory.
const char topic_recording_state[] = "RecordingHistory/Recording/State";
const char topic_track_state[] = "RecordingHistory/Track/State";
const char topic_receiver_change_state[] = "Receiver/ChangeState";

// Starts with a space so that it can follow an element's name directly. The set has three top
// elements and no common root, so each of them repeats these declarations. The xsd prefix occurs
// only inside Type values, where an XML parser would not report it missing.
#define TOPIC_NAMESPACES                                                                                               \
    " xmlns:tns1=\"http://www.onvif.org/ver10/topics\" xmlns:tt=\"http://www.onvif.org/ver10/schema\""                 \
    " xmlns:wstop=\"http://docs.oasis-open.org/wsn/t-1\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""

// The history topics type the recording's token as tt:ReferenceToken, while the configuration
// topics use tt:RecordingReference; the two macros are not interchangeable.
#define HISTORY_SOURCE                                                                                                 \
    "<tt:Source><tt:SimpleItemDescription Name=\"RecordingToken\" Type=\"tt:ReferenceToken\"/></tt:Source>"

#define RECORDING_SOURCE                                                                                               \
    "<tt:Source><tt:SimpleItemDescription Name=\"RecordingToken\" Type=\"tt:RecordingReference\"/></tt:Source>"

// The track item is called TrackToken here but Track in the history's track state. Item filters
// select by these names, so events have to use the name given for their own topic.
#define TRACK_SOURCE                                                                                                   \
    "<tt:Source><tt:SimpleItemDescription Name=\"RecordingToken\" Type=\"tt:RecordingReference\"/>"                    \
    "<tt:SimpleItemDescription Name=\"TrackToken\" Type=\"tt:TrackReference\"/></tt:Source>"

// The pieces join into a single string at compile time, so a tag may open in one and close in
// another. Only elements marked wstop:topic are topics; Recording and Track merely group.
// IsProperty is true for JobState and the two State topics, whose events should carry a property
// operation, and false for the rest, ChangeState included although it has data.
const char event_topic_set[] =
    "<tns1:RecordingConfig" TOPIC_NAMESPACES ">"
    "<CreateRecording wstop:topic=\"true\"><tt:MessageDescription IsProperty=\"false\">" RECORDING_SOURCE
    "</tt:MessageDescription></CreateRecording>"
    "<DeleteRecording wstop:topic=\"true\"><tt:MessageDescription IsProperty=\"false\">" RECORDING_SOURCE
    "</tt:MessageDescription></DeleteRecording>"
    "<RecordingConfiguration wstop:topic=\"true\"><tt:MessageDescription IsProperty=\"false\">" RECORDING_SOURCE
    "</tt:MessageDescription></RecordingConfiguration>"
    "<CreateTrack wstop:topic=\"true\"><tt:MessageDescription IsProperty=\"false\">" TRACK_SOURCE
    "</tt:MessageDescription></CreateTrack>"
    "<DeleteTrack wstop:topic=\"true\"><tt:MessageDescription IsProperty=\"false\">" TRACK_SOURCE
    "</tt:MessageDescription></DeleteTrack>"
    "<JobState wstop:topic=\"true\"><tt:MessageDescription IsProperty=\"true\">"
    "<tt:Source><tt:SimpleItemDescription Name=\"RecordingJobToken\" Type=\"tt:RecordingJobReference\"/></tt:Source>"
    "<tt:Data><tt:SimpleItemDescription Name=\"State\" Type=\"xsd:string\"/></tt:Data>"
    "</tt:MessageDescription></JobState>"
    "</tns1:RecordingConfig>"
    "<tns1:RecordingHistory" TOPIC_NAMESPACES "><Recording>"
    "<State wstop:topic=\"true\"><tt:MessageDescription IsProperty=\"true\">" HISTORY_SOURCE
    "<tt:Data><tt:SimpleItemDescription Name=\"IsRecording\" Type=\"xsd:boolean\"/></tt:Data>"
    "</tt:MessageDescription></State>"
    "</Recording><Track>"
    "<State wstop:topic=\"true\"><tt:MessageDescription IsProperty=\"true\">"
    "<tt:Source><tt:SimpleItemDescription Name=\"RecordingToken\" Type=\"tt:ReferenceToken\"/>"
    "<tt:SimpleItemDescription Name=\"Track\" Type=\"tt:ReferenceToken\"/></tt:Source>"
    "<tt:Data><tt:SimpleItemDescription Name=\"IsDataPresent\" Type=\"xsd:boolean\"/></tt:Data>"
    "</tt:MessageDescription></State>"
    "</Track></tns1:RecordingHistory>"
    "<tns1:Receiver" TOPIC_NAMESPACES ">"
    "<ChangeState wstop:topic=\"true\"><tt:MessageDescription IsProperty=\"false\">"
    "<tt:Source><tt:SimpleItemDescription Name=\"ReceiverToken\" Type=\"tt:ReferenceToken\"/></tt:Source>"
    "<tt:Data><tt:SimpleItemDescription Name=\"NewState\" Type=\"tt:ReceiverState\"/></tt:Data>"
    "</tt:MessageDescription></ChangeState>"
    "</tns1:Receiver>";
