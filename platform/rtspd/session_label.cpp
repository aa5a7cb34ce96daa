#include "session_label.h"

namespace {

// Some 24 bits of a 16-character ID: distinct among a log's sessions, no help
// in guessing one.
constexpr size_t shown_characters = 4;

} // namespace

std::string session_label(GstRTSPSession *session)
{
    const char *id = session != nullptr ? gst_rtsp_session_get_sessionid(session) : nullptr;
    if (id == nullptr)
        return "-";
    return std::string(id).substr(0, shown_characters) + "...";
}
