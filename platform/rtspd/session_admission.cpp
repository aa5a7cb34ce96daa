/*
 * Holds the process-wide session bound and checks it when a SETUP names no session. FALSE means
 * the 453 has already been sent, so the caller must not answer again. Until a bound is set, it is
 * G_MAXUINT.
 */
#include "session_admission.h"

#include "limited_log.h"
#include "replay_client.h"

namespace {

guint max_sessions = G_MAXUINT;

limited_log refusal_log;

} // namespace

void session_admission_set_max(guint sessions)
{
    max_sessions = sessions;
}

gboolean session_admission_admit_setup(GstRTSPContext *ctx)
{
    if (ctx->method != GST_RTSP_SETUP || ctx->session != nullptr)
        return TRUE;
    g_autoptr(GstRTSPSessionPool) pool = gst_rtsp_client_get_session_pool(ctx->client);
    // The count covers all users and excludes the session asked for: with a bound of 4, 3 held
    // passes and 4 is refused.
    const guint held = pool != nullptr ? gst_rtsp_session_pool_get_n_sessions(pool) : 0;
    if (held < max_sessions)
        return TRUE;
    limited_log_message(refusal_log, "%s: new session refused (453), %u held: the server streams no more at once",
                        replay_client_address(REPLAY_CLIENT(ctx->client)).c_str(), held);
    gst_rtsp_message_init_response(ctx->response, GST_RTSP_STS_NOT_ENOUGH_BANDWIDTH,
                                   gst_rtsp_status_as_text(GST_RTSP_STS_NOT_ENOUGH_BANDWIDTH), ctx->request);
    gst_rtsp_client_send_message(ctx->client, nullptr, ctx->response);
    return FALSE;
}
