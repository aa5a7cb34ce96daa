// A recording as the search service describes it: GetRecordingInformation
// and each result of a recording search.
#pragma once

#include <string>

#include "recorder_view.h"
#include "recording_catalog.h"
#include "soapH.h"

// The recording's source and content; when it holds data over a known span,
// its earliest and latest data and its video track over that span. Its
// status is Recording while an Active job of the recorder records into it,
// else Stopped (stored, no longer recording), or Unknown when its media
// cannot be read.
void recording_information_fill(struct soap *soap, const catalogued_recording &recording,
                                const recorder_view &recorder, tt__RecordingInformation *information);

// The video track of a recording that has a span, over that span.
tt__TrackInformation *track_information_new(struct soap *soap, const catalogued_recording &recording);

// information as the XML element tt:RecordingInformation, as answers write it.
std::string recording_information_xml(const tt__RecordingInformation &information);
