/*
 * Limits sessions in two ways, both by walking a session pool with a filter callback. Admission
 * counts the sessions whose recorded owner is the requesting user and answers 503 at the bound.
 * Expiry rests on a time stamp that session_bounds_started puts on a session and
 * session_bounds_played takes off; session_bounds_end_unplayed removes those whose stamp is old
 * enough, so a session without a stamp is left alone.
 */
#include "session_bounds.h"

#include <string>

#include "digest_attempt.h"
#include "limited_log.h"
#include "session_owner.h"

namespace {

guint sessions_per_user = 16;

// A claimed name suffices to be refused: the line is a client's to repeat.
limited_log refusal_log;

// Monotonic microseconds of the SETUP that made the session; gone once it
// has played.
GQuark unplayed_since_quark()
{
    return g_quark_from_static_string("replay-session-unplayed-since");
}

struct owner_count
{
    // Borrowed from the caller's string, which must last for the whole walk.
    const char *user;
    guint sessions;
};

GstRTSPFilterResult count_owned(GstRTSPSessionPool *, GstRTSPSession *session, gpointer data)
{
    auto *count = static_cast<owner_count *>(data);
    // A session without an owner has a null name here, which g_strcmp0 accepts and which equals no
    // real name.
    if (g_strcmp0(session_owner_of(session), count->user) == 0)
        count->sessions++;
    return GST_RTSP_FILTER_KEEP;
}

struct unplayed_bound
{
    gint64 set_up_before;
    guint ended;
};

GstRTSPFilterResult end_if_unplayed(GstRTSPSessionPool *, GstRTSPSession *session, gpointer data)
{
    auto *bound = static_cast<unplayed_bound *>(data);
    const auto *since = static_cast<const gint64 *>(g_object_get_qdata(G_OBJECT(session), unplayed_since_quark()));
    // With 30 idle seconds at time 100 s the limit is 70 s: a stamp of 70 s is ended, one of 71 s
    // kept.
    if (since == nullptr || *since > bound->set_up_before)
        return GST_RTSP_FILTER_KEEP;
    bound->ended++;
    return GST_RTSP_FILTER_REMOVE;
}

// The user the request is, or claims to be: its credentials are checked once,
// later, by the library (a second check would count a wrong password twice).
std::string requester(GstRTSPContext *ctx)
{
    // A token's name has been authenticated, so it goes before the mere claim in the header.
    if (const char *user = session_owner_token_user(ctx->token))
        return user;
    digest_attempt attempt;
    return digest_attempt_read(ctx->request, &attempt) == digest_presence::complete ? attempt.user : std::string();
}

} // namespace

void session_bounds_set_per_user(guint sessions)
{
    sessions_per_user = sessions;
}

void session_bounds_started(GstRTSPSession *session)
{
    // The stamp lives on the heap because qdata stores only a pointer; the deleter runs when it is
    // cleared or the session is finalized.
    g_object_set_qdata_full(G_OBJECT(session), unplayed_since_quark(), new gint64(g_get_monotonic_time()),
                            [](gpointer data) { delete static_cast<gint64 *>(data); });
}

void session_bounds_played(GstRTSPClient *, GstRTSPContext *ctx)
{
    if (ctx->session != nullptr)
        g_object_set_qdata(G_OBJECT(ctx->session), unplayed_since_quark(), nullptr);
}

gboolean session_bounds_admit_setup(GstRTSPContext *ctx)
{
    if (ctx->method != GST_RTSP_SETUP || ctx->session != nullptr)
        return TRUE;
    const std::string claimed = requester(ctx);
    // Without credentials the library's own check answers.
    if (claimed.empty())
        return TRUE;
    const char *user = claimed.c_str();
    g_autoptr(GstRTSPSessionPool) pool = gst_rtsp_client_get_session_pool(ctx->client);
    owner_count count{user, 0};
    // The filter's list holds only sessions a callback asked to reference. count_owned asks for
    // none, so there is nothing to unref.
    if (pool != nullptr)
        g_list_free(gst_rtsp_session_pool_filter(pool, count_owned, &count));
    // The new session is not counted yet: with a bound of 16, 15 held passes and 16 is refused.
    if (count.sessions < sessions_per_user)
        return TRUE;
    limited_log_message(refusal_log, "RTSP user %s refused one more session: %u held", user, count.sessions);
    gst_rtsp_message_init_response(ctx->response, GST_RTSP_STS_SERVICE_UNAVAILABLE,
                                   gst_rtsp_status_as_text(GST_RTSP_STS_SERVICE_UNAVAILABLE), ctx->request);
    gst_rtsp_client_send_message(ctx->client, nullptr, ctx->response);
    return FALSE;
}

guint session_bounds_end_unplayed(GstRTSPSessionPool *pool, guint idle_seconds)
{
    // The cast comes before the multiplication because 5000 s is 5,000,000,000 microseconds, more
    // than 32 bits hold.
    unplayed_bound bound{g_get_monotonic_time() - static_cast<gint64>(idle_seconds) * G_USEC_PER_SEC, 0};
    g_list_free(gst_rtsp_session_pool_filter(pool, end_if_unplayed, &bound));
    return bound.ended;
}
