#include "session_owner.h"

#include <set>
#include <string>

#include "limited_log.h"
#include "replay_client.h"
#include "session_label.h"

namespace {

GQuark owner_quark()
{
    return g_quark_from_static_string("replay-session-owner");
}

// The IDs of the sessions a client was admitted to: the library watches a
// session for each client that named it, and only a refused client's watch
// goes again.
GQuark admitted_quark()
{
    return g_quark_from_static_string("replay-sessions-admitted");
}

std::set<std::string> *admitted_of(GstRTSPClient *client)
{
    auto *admitted = static_cast<std::set<std::string> *>(g_object_get_qdata(G_OBJECT(client), admitted_quark()));
    if (admitted == nullptr)
    {
        admitted = new std::set<std::string>;
        g_object_set_qdata_full(G_OBJECT(client), admitted_quark(), admitted,
                                [](gpointer data) { delete static_cast<std::set<std::string> *>(data); });
    }
    return admitted;
}

GstRTSPFilterResult unwatch(GstRTSPClient *, GstRTSPSession *session, gpointer refused)
{
    return session == refused ? GST_RTSP_FILTER_REMOVE : GST_RTSP_FILTER_KEEP;
}

// Requests naming others' sessions must not flood the log.
limited_log refusal_log;

void log_refusal(GstRTSPContext *ctx)
{
    limited_log_message(refusal_log, "%s: %s naming session %s refused: not its owner's credentials",
                        replay_client_address(REPLAY_CLIENT(ctx->client)).c_str(),
                        gst_rtsp_method_as_text(ctx->method), session_label(ctx->session).c_str());
}

void refuse(GstRTSPContext *ctx)
{
    log_refusal(ctx);
    GstRTSPSession *session = ctx->session;
    if (admitted_of(ctx->client)->count(gst_rtsp_session_get_sessionid(session)) == 0)
        g_list_free(gst_rtsp_client_session_filter(ctx->client, unwatch, session));
    gst_rtsp_message_init_response(ctx->response, GST_RTSP_STS_SESSION_NOT_FOUND,
                                   gst_rtsp_status_as_text(GST_RTSP_STS_SESSION_NOT_FOUND), ctx->request);
    // No Session header: the answer is the one to an ID never given out.
    gst_rtsp_client_send_message(ctx->client, nullptr, ctx->response);
}

// The user ctx's request authenticates as, authenticating it with auth when
// it is not yet; NULL for none (no credentials, or wrong ones).
const char *requester(GstRTSPAuth *auth, GstRTSPContext *ctx)
{
    GstRTSPAuthClass *klass = GST_RTSP_AUTH_GET_CLASS(auth);
    // Wrong credentials leave no token: such a request is nobody's.
    if (ctx->token == nullptr && klass->authenticate != nullptr)
        klass->authenticate(auth, ctx);
    return session_owner_token_user(ctx->token);
}

} // namespace

void session_owner_claim(GstRTSPClient *client, GstRTSPSession *session, const GstRTSPToken *token)
{
    g_object_set_qdata_full(G_OBJECT(session), owner_quark(), g_strdup(session_owner_token_user(token)), g_free);
    admitted_of(client)->insert(gst_rtsp_session_get_sessionid(session));
}

const char *session_owner_of(GstRTSPSession *session)
{
    return static_cast<const char *>(g_object_get_qdata(G_OBJECT(session), owner_quark()));
}

const char *session_owner_token_user(const GstRTSPToken *token)
{
    return token != nullptr ? gst_rtsp_token_get_string(const_cast<GstRTSPToken *>(token), SESSION_OWNER_TOKEN_FIELD)
                            : nullptr;
}

gboolean session_owner_admit(GstRTSPAuth *auth, GstRTSPContext *ctx)
{
    if (ctx->session == nullptr)
        return TRUE;
    if (g_strcmp0(session_owner_of(ctx->session), requester(auth, ctx)) != 0)
    {
        refuse(ctx);
        return FALSE;
    }
    admitted_of(ctx->client)->insert(gst_rtsp_session_get_sessionid(ctx->session));
    return TRUE;
}
