// The words a job's state shows for GStreamer's errors.
#include <gtest/gtest.h>

#include "stream_failure.h"

namespace {

TEST(StreamFailure, EachErrorGetsItsShortReason)
{
    struct failure_case
    {
        GQuark domain;
        gint code;
        failure_side side;
        const char *reason;
        bool disk_full;
    };
    const failure_case cases[] = {
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_AUTHORIZED, failure_side::camera, "camera refused the login",
         false},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ_WRITE, failure_side::camera, "camera not reachable", false},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, failure_side::camera, "camera has no such stream", false},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, failure_side::camera, "connection to the camera lost", false},
        {GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, failure_side::camera, "camera sends data that is no H.264 video",
         false},
        {GST_CORE_ERROR, GST_CORE_ERROR_FAILED, failure_side::camera, "camera stream failed", false},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT, failure_side::writer, "disk full", true},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_WRITE, failure_side::writer, "cannot create a segment file",
         false},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, failure_side::writer, "cannot write the recording", false},
    };
    for (const failure_case &c : cases)
    {
        // GStreamer's own text, which may name hosts and paths, never shows.
        g_autoptr(GError) error = g_error_new_literal(c.domain, c.code, "rtsp://user:secret@camera/ failed");
        const stream_failure failure = stream_failure_of(error, nullptr, c.side);
        EXPECT_EQ(failure.reason, c.reason) << c.code;
        EXPECT_EQ(failure.disk_full, c.disk_full) << c.code;
    }
}

TEST(StreamFailure, ACameraThatDoesNotAnswerInTimeIsToldFromALostConnection)
{
    g_autoptr(GError) error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "Could not read");
    EXPECT_EQ(stream_failure_of(error, "Could not receive message. (Timeout while waiting for server response)",
                                failure_side::camera)
                  .reason,
              "camera does not answer");
    EXPECT_EQ(stream_failure_of(error, "Could not receive message. (System error)", failure_side::camera).reason,
              "connection to the camera lost");
}

} // namespace
