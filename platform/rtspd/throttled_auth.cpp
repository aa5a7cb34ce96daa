#include "throttled_auth.h"

#include <deque>
#include <string>

#include "digest_attempt.h"
#include "limited_log.h"
#include "login_throttle.h"
#include "replay_auth.h"
#include "replay_client.h"
#include "session_admission.h"
#include "session_bounds.h"
#include "session_owner.h"
#include "tunnel_binding.h"

struct _ThrottledAuth
{
    GstRTSPAuth parent;
};

G_DEFINE_TYPE(ThrottledAuth, throttled_auth, GST_TYPE_RTSP_AUTH)

namespace {

// The nonces a connection was given lately. Only their credentials are
// handed to the library's check, so every response it finds wrong was made
// for a nonce of this connection's and counts; the library would also check
// a nonce given to another connection of the same address.
struct issued_nonces
{
    static constexpr size_t kept = 8;
    std::deque<std::string> recent;
};

GQuark issued_nonces_quark()
{
    return g_quark_from_static_string("throttled-auth-issued-nonces");
}

issued_nonces *nonces_of(GstRTSPClient *client, bool make)
{
    auto *nonces = static_cast<issued_nonces *>(g_object_get_qdata(G_OBJECT(client), issued_nonces_quark()));
    if (nonces == nullptr && make)
    {
        nonces = new issued_nonces;
        g_object_set_qdata_full(G_OBJECT(client), issued_nonces_quark(), nonces,
                                [](gpointer data) { delete static_cast<issued_nonces *>(data); });
    }
    return nonces;
}

bool was_issued(GstRTSPClient *client, const std::string &nonce)
{
    const issued_nonces *nonces = nonces_of(client, false);
    if (nonces == nullptr)
        return false;
    for (const std::string &each : nonces->recent)
        if (each == nonce)
            return true;
    return false;
}

// A login's address: the tunnelled client's own when wsd named it.
std::string address_of(GstRTSPClient *client)
{
    return replay_client_address(REPLAY_CLIENT(client));
}

// The account credentials claim: a loaded user's name, else NULL.
const char *claimed_account(const digest_attempt &attempt)
{
    return !attempt.user.empty() && users_find(attempt.user.c_str()) != nullptr ? attempt.user.c_str() : nullptr;
}

// The name credentials claim when it is no loaded user's: slowed down all the
// same, so that 503 and 401 do not tell which names exist.
const char *claimed_unknown_name(const digest_attempt &attempt)
{
    return !attempt.user.empty() && claimed_account(attempt) == nullptr ? attempt.user.c_str() : nullptr;
}

// Guessing from many addresses must not flood the log: each kind of line is
// written at most once a second, from whichever thread serves the client.
limited_log failed_log, throttled_log;

// The name shown is a loaded user's only: a name that is none may be a
// password typed in the wrong field.
void log_login(limited_log &log, const std::string &address, const char *account, const std::string &what)
{
    const char *who = account != nullptr ? account : "an unknown user";
    limited_log_message(log, "%s: RTSP login as %s %s", address.c_str(), who, what.c_str());
}

void send_wait(GstRTSPContext *ctx, unsigned seconds)
{
    gst_rtsp_message_init_response(ctx->response, GST_RTSP_STS_SERVICE_UNAVAILABLE,
                                   gst_rtsp_status_as_text(GST_RTSP_STS_SERVICE_UNAVAILABLE), ctx->request);
    gst_rtsp_message_add_header(ctx->response, GST_RTSP_HDR_RETRY_AFTER, std::to_string(seconds).c_str());
    gst_rtsp_client_send_message(ctx->client, ctx->session, ctx->response);
}

// Before anything is checked: a request on a tunnel's POST leg from another
// address than the tunnel's is not acted on, and an address (or account)
// that must wait is not let try its credentials. Requests without Digest
// credentials go on as ever, to their 401 or to what needs none. A request
// naming a session is then its owner's or refused, and a SETUP for a new one
// within its user's bound and, once its credentials hold, the server's.
gboolean check(GstRTSPAuth *auth, GstRTSPContext *ctx, const gchar *check_name)
{
    if (g_str_equal(check_name, GST_RTSP_AUTH_CHECK_URL))
    {
        if (!tunnel_binding_admit(ctx))
            return FALSE;
        replay_auth_follow_users(auth);
    }
    // Every request is checked for its URL first, once: a wait taken then
    // (a network's share, login_throttle.h) is not taken again.
    if (ctx->token == nullptr && ctx->request != nullptr && g_str_equal(check_name, GST_RTSP_AUTH_CHECK_URL))
    {
        digest_attempt attempt;
        if (digest_attempt_read(ctx->request, &attempt) != digest_presence::none)
        {
            const std::string address = address_of(ctx->client);
            const char *account = claimed_account(attempt);
            const unsigned wait = login_throttle_wait(login_throttle_process(), address.c_str(), account,
                                                      g_get_monotonic_time(), claimed_unknown_name(attempt));
            if (wait > 0)
            {
                log_login(throttled_log, address, account,
                          "refused unchecked, retry after " + std::to_string(wait) + " s");
                send_wait(ctx, wait);
                return FALSE;
            }
        }
    }
    const bool url = g_str_equal(check_name, GST_RTSP_AUTH_CHECK_URL);
    if (url && (!session_owner_admit(auth, ctx) || !session_bounds_admit_setup(ctx)))
        return FALSE;
    if (!GST_RTSP_AUTH_CLASS(throttled_auth_parent_class)->check(auth, ctx, check_name))
        return FALSE;
    // Only a client whose credentials hold is told that the server is full.
    return !url || session_admission_admit_setup(ctx);
}

// Called by the library's checks when the request has no token yet.
gboolean authenticate(GstRTSPAuth *auth, GstRTSPContext *ctx)
{
    digest_attempt attempt;
    const digest_presence presence = digest_attempt_read(ctx->request, &attempt);
    // Credentials for a nonce this connection was not given are not checked:
    // the 401 that follows brings a fresh one.
    const bool issued = presence == digest_presence::complete && was_issued(ctx->client, attempt.nonce);
    if (presence == digest_presence::complete && !issued)
        return TRUE;
    const gboolean done = GST_RTSP_AUTH_CLASS(throttled_auth_parent_class)->authenticate(auth, ctx);
    if (presence != digest_presence::complete)
        return done;

    const std::shared_ptr<const wsd_user> user = users_find(attempt.user.c_str());
    const char *account = user != nullptr ? attempt.user.c_str() : nullptr;
    const std::string address = address_of(ctx->client);
    login_throttle *throttle = login_throttle_process();
    const gint64 now = g_get_monotonic_time();
    switch (digest_attempt_judge(attempt, gst_rtsp_method_as_text(ctx->method), ctx->token != nullptr, issued,
                                 user.get()))
    {
    case digest_outcome::accepted:
        if (!tunnel_binding_admit_user(ctx->client, attempt.user.c_str()))
        {
            // Not the tunnel's user: the request goes on as one without credentials.
            ctx->token = nullptr;
            log_login(failed_log, address, account, "refused: the tunnel is another user's");
            break;
        }
        login_throttle_succeeded(throttle, address.c_str(), attempt.user.c_str(), now);
        break;
    case digest_outcome::wrong:
        login_throttle_failed(throttle, address.c_str(), account, now, claimed_unknown_name(attempt));
        log_login(failed_log, address, account, "failed");
        break;
    case digest_outcome::uncounted:
        break;
    }
    return done;
}

// Remembers the nonce of each challenge on the connection it goes to.
void generate_authenticate_header(GstRTSPAuth *auth, GstRTSPContext *ctx)
{
    GST_RTSP_AUTH_CLASS(throttled_auth_parent_class)->generate_authenticate_header(auth, ctx);
    std::string nonce = digest_challenge_nonce(ctx->response);
    if (nonce.empty())
        return;
    issued_nonces *nonces = nonces_of(ctx->client, true);
    if (nonces->recent.size() >= issued_nonces::kept)
        nonces->recent.pop_front();
    nonces->recent.push_back(std::move(nonce));
}

} // namespace

static void throttled_auth_class_init(ThrottledAuthClass *klass)
{
    GstRTSPAuthClass *auth_class = GST_RTSP_AUTH_CLASS(klass);
    auth_class->check = check;
    auth_class->authenticate = authenticate;
    auth_class->generate_authenticate_header = generate_authenticate_header;
}

static void throttled_auth_init(ThrottledAuth *)
{
}

ThrottledAuth *throttled_auth_new(void)
{
    return THROTTLED_AUTH(g_object_new(THROTTLED_TYPE_AUTH, nullptr));
}
