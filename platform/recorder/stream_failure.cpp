/*
 * Maps a GStreamer error to a fixed phrase, choosing by the side that raised it, since one code
 * can mean two things: OPEN_READ_WRITE is a segment file that cannot be created for the writer,
 * but an unreachable camera for the camera side. A null error gets the general camera phrase
 * whatever the side.
 */
#include "stream_failure.h"

#include <cstring>

namespace {

stream_failure writer_failure(const GError *error)
{
    // The one result that sets disk_full; the others leave it false.
    if (error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT)
        return {"disk full", true};
    if (error->domain == GST_RESOURCE_ERROR &&
        (error->code == GST_RESOURCE_ERROR_OPEN_WRITE || error->code == GST_RESOURCE_ERROR_OPEN_READ_WRITE))
        return {"cannot create a segment file"};
    return {"cannot write the recording"};
}

// The debug text is tested before the code, so OPEN_READ with "Timeout" in its text gives "camera
// does not answer", not "camera not reachable". The match is case-sensitive.
stream_failure camera_failure(const GError *error, const char *debug)
{
    // rtspsrc's words when its request timed out (tcp-timeout).
    if (debug != nullptr && strstr(debug, "Timeout") != nullptr)
        return {"camera does not answer"};
    if (error->domain == GST_RESOURCE_ERROR)
        switch (error->code)
        {
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            return {"camera refused the login"};
        case GST_RESOURCE_ERROR_NOT_FOUND:
            return {"camera has no such stream"};
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
            return {"camera not reachable"};
        case GST_RESOURCE_ERROR_READ:
        case GST_RESOURCE_ERROR_WRITE:
            return {"connection to the camera lost"};
        case GST_RESOURCE_ERROR_SETTINGS:
            return {"camera offers no stream the device records"};
        default:
            return {"camera stream failed"};
        }
    if (error->domain == GST_STREAM_ERROR)
        return {"camera sends data that is no H.264 video"};
    return {"camera stream failed"};
}

} // namespace

stream_failure stream_failure_of(const GError *error, const char *debug, failure_side side)
{
    if (error == nullptr)
        return {"camera stream failed"};
    return side == failure_side::writer ? writer_failure(error) : camera_failure(error, debug);
}
