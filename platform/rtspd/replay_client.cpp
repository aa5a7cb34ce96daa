#include "replay_client.h"

#include <cstring>

#include <gst/rtsp-server/rtsp-session-media.h>

#include "client_slot.h"
#include "export_packets.h"
#include "last_request_log.h"
#include "limited_log.h"
#include "replay_clock_range.h"
#include "replay_media.h"
#include "replay_mounts.h"
#include "replay_play_cseq.h"
#include "replay_recording.h"
#include "replay_request.h"
#include "replay_segment.h"
#include "session_bounds.h"
#include "session_label.h"
#include "session_owner.h"
#include "setup_transport_check.h"
#include "tunnel_client_address.h"
#include "tunnel_client_header.h"

struct _ReplayClient
{
    GstRTSPOnvifClient parent;
    gint64 last_sent_us; // atomic (__atomic builtins): monotonic time of the last message sent
    // The client's own address, as wsd's tunnel relay named it; NULL for a
    // direct connection. Set before the tunnel carries any request.
    gchar *tunnel_client;
};

G_DEFINE_TYPE(ReplayClient, replay_client, GST_TYPE_RTSP_ONVIF_CLIENT)

namespace {

void note_sent(ReplayClient *client)
{
    __atomic_store_n(&client->last_sent_us, g_get_monotonic_time(), __ATOMIC_RELAXED);
}

// Used when the URI names no session_timeout: the library's own default.
constexpr guint default_session_timeout = 60;

const char *request_header(GstRTSPContext *ctx, GstRTSPHeaderField field)
{
    gchar *value = nullptr;
    if (gst_rtsp_message_get_header(ctx->request, field, &value, 0) != GST_RTSP_OK)
        return nullptr;
    return value;
}

const char *connection_peer(GstRTSPClient *client)
{
    GstRTSPConnection *connection = gst_rtsp_client_get_connection(client);
    return connection != nullptr ? gst_rtsp_connection_get_ip(connection) : nullptr;
}

std::string peer_of(GstRTSPClient *client)
{
    return replay_client_address(REPLAY_CLIENT(client));
}

// The recording's own mount, as the DESCRIBE's path names it
// (replay_mounts.h).
std::string recording_part(GstRTSPClient *client, const GstRTSPUrl *uri)
{
    g_autoptr(GstRTSPMountPoints) mounts = gst_rtsp_client_get_mount_points(client);
    return mounts != nullptr && REPLAY_IS_MOUNTS(mounts) ? replay_mounts_recording_part(REPLAY_MOUNTS(mounts), uri)
                                                         : std::string();
}

// Mounts match the path alone; the query names the recording, and a
// stream's control part, which follows the query, belongs to the path.
gchar *make_path_from_uri(GstRTSPClient *client, const GstRTSPUrl *uri)
{
    return g_strconcat(uri->abspath, recording_part(client, uri).c_str(),
                       replay_split_control(uri->query).control.c_str(), nullptr);
}

// The library answers 400 when the factory makes no media; when that is
// because the URI names no recording that plays, the answer is 404.
GstRTSPStatusCode adjust_error_code(GstRTSPClient *, GstRTSPContext *ctx, GstRTSPStatusCode code)
{
    if (code != GST_RTSP_STS_BAD_REQUEST || ctx->factory == nullptr || ctx->media != nullptr || ctx->uri == nullptr)
        return code;
    replay_recording target;
    g_autoptr(GError) error = nullptr;
    return replay_recording_resolve(ctx->uri->query, &target, &error) ? code : GST_RTSP_STS_NOT_FOUND;
}

replay_window window_of(GstRTSPMedia *media)
{
    replay_window window{replay_media_timeline(media), -1};

    g_autofree gchar *npt = gst_rtsp_media_get_range_string(media, FALSE, GST_RTSP_RANGE_NPT);
    GstRTSPTimeRange *range = nullptr;
    if (npt != nullptr && gst_rtsp_range_parse(npt, &range) == GST_RTSP_OK)
    {
        GstClockTime start = GST_CLOCK_TIME_NONE, stop = GST_CLOCK_TIME_NONE;
        if (gst_rtsp_range_get_times(range, &start, &stop) && GST_CLOCK_TIME_IS_VALID(stop))
            window.duration_ns = static_cast<gint64>(stop);
        gst_rtsp_range_free(range);
    }
    return window;
}

replay_media_span span_of(GstRTSPMedia *media)
{
    const replay_window window = window_of(media);
    gint64 position = -1;
    GstRTSPMediaClass *media_class = GST_RTSP_MEDIA_GET_CLASS(media);
    if (media_class->query_position == nullptr || !media_class->query_position(media, &position))
        position = -1;
    return replay_media_span{window.timeline, window.duration_ns, position};
}

// Every request is noted before the library acts on it: a fatal error in
// the library is then logged with the request that led to it.
GstRTSPStatusCode note_request(GstRTSPClient *client, GstRTSPContext *ctx)
{
    last_request_note(peer_of(client), ctx);
    return GST_RTSP_STS_OK;
}

// A SETUP into a session keeps the session's transport (the library
// answers 461 when this refuses); the transport is the one the library
// chose from the SETUP's Transport header.
gboolean configure_client_transport(GstRTSPClient *client, GstRTSPContext *ctx, GstRTSPTransport *transport)
{
    if (!setup_transport_keeps_family(ctx->session, transport))
    {
        g_message("%s: SETUP into session %s refused: it streams over another transport already",
                  peer_of(client).c_str(), gst_rtsp_session_get_sessionid(ctx->session));
        return FALSE;
    }
    return GST_RTSP_CLIENT_CLASS(replay_client_parent_class)->configure_client_transport(client, ctx, transport);
}

void replace_request_header(GstRTSPContext *ctx, GstRTSPHeaderField field, const char *value)
{
    gst_rtsp_message_remove_header(ctx->request, field, -1);
    if (value != nullptr)
        gst_rtsp_message_add_header(ctx->request, field, value);
}

// What the session plays in: the unit of its last PLAY with a Range, kept on
// its media (each session has its own); none before its first PLAY.
constexpr const char play_unit_key[] = "replay-play-unit";

std::optional<GstRTSPRangeUnit> play_unit(GstRTSPMedia *media)
{
    const gpointer unit = g_object_get_data(G_OBJECT(media), play_unit_key);
    if (unit == nullptr)
        return std::nullopt;
    return static_cast<GstRTSPRangeUnit>(GPOINTER_TO_INT(unit) - 1);
}

void set_play_unit(GstRTSPMedia *media, GstRTSPRangeUnit unit)
{
    g_object_set_data(G_OBJECT(media), play_unit_key, GINT_TO_POINTER(static_cast<int>(unit) + 1));
}

// Every Range, Scale and Speed is checked here, before the library parses
// them; the extension's CSeq becomes this PLAY's.
GstRTSPStatusCode pre_play_request(GstRTSPClient *client, GstRTSPContext *ctx)
{
    note_request(client, ctx);
    g_autofree gchar *meant = replay_rtspsrc_range_meant(request_header(ctx, GST_RTSP_HDR_RANGE));
    if (meant != nullptr)
        replace_request_header(ctx, GST_RTSP_HDR_RANGE, meant);
    const char *range = request_header(ctx, GST_RTSP_HDR_RANGE);
    const char *scale = request_header(ctx, GST_RTSP_HDR_SCALE);
    const char *speed = request_header(ctx, GST_RTSP_HDR_SPEED);
    replay_status status = replay_check_rate(scale);
    if (status == REPLAY_STATUS_OK)
        status = replay_check_rate(speed);
    if (status == REPLAY_STATUS_OK)
        status = replay_check_range(range, window_of(ctx->media));
    replay_segment segment;
    if (status == REPLAY_STATUS_OK && range != nullptr)
        status = replay_range_segment(range, span_of(ctx->media), &segment);
    const replay_query query = replay_query_parse(ctx->uri->query);
    if (status != REPLAY_STATUS_OK)
    {
        g_message("%s: PLAY of %s refused (%d): Range %s, Scale %s, Speed %s", peer_of(client).c_str(),
                  query.recording.c_str(), status, range ? range : "-", scale ? scale : "-", speed ? speed : "-");
        return static_cast<GstRTSPStatusCode>(status);
    }
    // All frames is what plays without the header; the library knows only
    // intra and predicted.
    if (g_strcmp0(request_header(ctx, GST_RTSP_HDR_FRAMES), "all") == 0)
        replace_request_header(ctx, GST_RTSP_HDR_FRAMES, nullptr);

    // A PLAY that seeks while the session plays: the library would seek the
    // playing pipeline and send the new position's first frames before its
    // answer. Paused first (as a PAUSE does), it seeks while paused and
    // sends them after the answer; what the earlier PLAY had not sent yet
    // is dropped, as that seek would have dropped it.
    if (range != nullptr && gst_rtsp_session_media_get_rtsp_state(ctx->sessmedia) == GST_RTSP_STATE_PLAYING)
        gst_rtsp_session_media_set_state(ctx->sessmedia, GST_STATE_PAUSED);
    const char *cseq = request_header(ctx, GST_RTSP_HDR_CSEQ);
    if (cseq != nullptr)
        replay_play_cseq_give(ctx->media, static_cast<guint>(g_ascii_strtoull(cseq, nullptr, 10)));
    g_message("%s: session %s plays %s, Range %s%s%s", peer_of(client).c_str(), session_label(ctx->session).c_str(),
              query.recording.c_str(), range ? range : "-", scale ? ", Scale " : "", scale ? scale : "");
    return GST_RTSP_STS_OK;
}

// Rate-Control as the library reads it decides the size of the packets.
// The media prerolled its first frames before the session's first PLAY, so
// they carry no PLAY's CSeq: that PLAY seeks to where the media stands (the
// library then payloads them again). Later PLAYs without Range resume.
GstRTSPStatusCode adjust_play_mode(GstRTSPClient *client, GstRTSPContext *ctx, GstRTSPTimeRange **range,
                                   GstSeekFlags *flags, gdouble *rate, GstClockTime *trickmode_interval,
                                   gboolean *enable_rate_control)
{
    const GstRTSPStatusCode code = GST_RTSP_CLIENT_CLASS(replay_client_parent_class)
                                       ->adjust_play_mode(client, ctx, range, flags, rate, trickmode_interval,
                                                          enable_rate_control);
    if (code != GST_RTSP_STS_OK)
        return code;
    export_packets_size(ctx, *enable_rate_control);
    if (*range != nullptr)
        set_play_unit(ctx->media, (*range)->unit);
    else if (!play_unit(ctx->media))
    {
        *flags = static_cast<GstSeekFlags>(*flags | GST_SEEK_FLAG_FLUSH);
        set_play_unit(ctx->media, GST_RTSP_RANGE_NPT);
    }
    return GST_RTSP_STS_OK;
}

void replace_response_header(GstRTSPContext *ctx, GstRTSPHeaderField field, gchar *value)
{
    gst_rtsp_message_remove_header(ctx->response, field, -1);
    if (value != nullptr)
        gst_rtsp_message_take_header(ctx->response, field, value);
}

// A PLAY without Range answers in the units the session plays in (the
// library answers npt). The Scale answered is the Scale served (RFC 2326
// 12.34): the library plays Scale times Speed as its rate and would answer
// that rate as Speed, with Scale 1.
GstRTSPStatusCode adjust_play_response(GstRTSPClient *client, GstRTSPContext *ctx)
{
    const GstRTSPStatusCode code = GST_RTSP_CLIENT_CLASS(replay_client_parent_class)->adjust_play_response(client, ctx);
    if (code != GST_RTSP_STS_OK)
        return code;
    const std::optional<GstRTSPRangeUnit> unit = play_unit(ctx->media);
    if (request_header(ctx, GST_RTSP_HDR_RANGE) == nullptr && unit && *unit != GST_RTSP_RANGE_NPT)
    {
        gchar *range = gst_rtsp_media_get_range_string(ctx->media, TRUE, *unit);
        if (range != nullptr)
            replace_response_header(ctx, GST_RTSP_HDR_RANGE, range);
    }
    const char *scale = request_header(ctx, GST_RTSP_HDR_SCALE);
    gdouble rate = 1, applied_rate = 1;
    if (scale == nullptr || !gst_rtsp_media_get_rates(ctx->media, &rate, &applied_rate))
        return GST_RTSP_STS_OK;
    const char *speed = request_header(ctx, GST_RTSP_HDR_SPEED);
    const gdouble speed_asked = speed != nullptr ? g_ascii_strtod(speed, nullptr) : 1.0;
    replace_response_header(ctx, GST_RTSP_HDR_SCALE, g_strdup_printf("%1.3f", rate * applied_rate / speed_asked));
    replace_response_header(ctx, GST_RTSP_HDR_SPEED, speed != nullptr ? g_strdup_printf("%1.3f", speed_asked) : nullptr);
    return GST_RTSP_STS_OK;
}

// The URI's session_timeout is the session's; 0 keeps it for ever. The
// session is its maker's.
void new_session(GstRTSPClient *client, GstRTSPSession *session)
{
    GstRTSPContext *ctx = gst_rtsp_context_get_current();
    session_owner_claim(client, session, ctx != nullptr ? ctx->token : nullptr);
    session_bounds_started(session);
    const replay_query query = replay_query_parse(ctx != nullptr && ctx->uri != nullptr ? ctx->uri->query : nullptr);
    gst_rtsp_session_set_timeout(session, query.session_timeout.value_or(default_session_timeout));
}

// The tracks' control URLs as absolute URLs under the Content-Base:
// "stream=N" resolved by RFC 3986 (rtspsrc's first try) would drop the query
// that names the recording, while FFmpeg appends it to the Content-Base, so
// no relative form resolves alike in both.
void make_track_controls_absolute(GstRTSPMessage *message, const char *base)
{
    guint8 *body = nullptr;
    guint size = 0;
    if (gst_rtsp_message_get_body(message, &body, &size) != GST_RTSP_OK || body == nullptr)
        return;
    const std::string sdp(reinterpret_cast<const char *>(body), size);
    const std::string relative = "\r\na=control:stream=";
    std::string rewritten;
    size_t from = 0;
    for (size_t at = sdp.find(relative); at != std::string::npos; at = sdp.find(relative, from))
    {
        rewritten.append(sdp, from, at - from).append("\r\na=control:").append(base).append("stream=");
        from = at + relative.size();
    }
    if (from == 0)
        return;
    rewritten.append(sdp, from, std::string::npos);
    // The Content-Length is written from the body when the message is sent.
    gst_rtsp_message_set_body(message, reinterpret_cast<const guint8 *>(rewritten.data()),
                              static_cast<guint>(rewritten.size()));
}

// The Content-Base of a DESCRIBE keeps the replay URI's query, so that the
// SETUP and PLAY made from it name the recording and the session timeout as
// the URI did; the control part then follows the query. The library made it
// of the DESCRIBE's path, which may name the recording's mount after the
// URI's path: that part goes.
void send_message(GstRTSPClient *client, GstRTSPContext *ctx, GstRTSPMessage *message)
{
    note_sent(REPLAY_CLIENT(client));
    if (ctx == nullptr || ctx->method != GST_RTSP_DESCRIBE || ctx->uri == nullptr || ctx->uri->query == nullptr ||
        gst_rtsp_message_get_type(message) != GST_RTSP_MESSAGE_RESPONSE)
        return;
    gchar *base = nullptr;
    const std::string described = recording_part(client, ctx->uri) + "/";
    if (gst_rtsp_message_get_header(message, GST_RTSP_HDR_CONTENT_BASE, &base, 0) != GST_RTSP_OK ||
        !g_str_has_suffix(base, described.c_str()))
        return;
    const std::string query = replay_split_control(ctx->uri->query).query;
    g_autofree gchar *with_query = g_strdup_printf("%.*s?%s/", static_cast<int>(strlen(base) - described.size()),
                                                   base, query.c_str());
    gst_rtsp_message_remove_header(message, GST_RTSP_HDR_CONTENT_BASE, -1);
    gst_rtsp_message_add_header(message, GST_RTSP_HDR_CONTENT_BASE, with_query);
    make_track_controls_absolute(message, with_query);
}

void teardown_request(GstRTSPClient *client, GstRTSPContext *ctx)
{
    g_message("%s: session %s ended by TEARDOWN", peer_of(client).c_str(), session_label(ctx->session).c_str());
}

// One line per connection would be an attacker's to write.
limited_log closed_log;

void closed(GstRTSPClient *client)
{
    limited_log_message(closed_log, "%s: connection closed", peer_of(client).c_str());
}

limited_log tunnel_refusal_log;

// The GET leg's answer, 503 instead of 200: the relay passes it on.
void refuse_tunnel(GstRTSPMessage *response)
{
    response->type_data.response.code = GST_RTSP_STS_SERVICE_UNAVAILABLE;
    g_free(response->type_data.response.reason);
    response->type_data.response.reason = g_strdup(gst_rtsp_status_as_text(GST_RTSP_STS_SERVICE_UNAVAILABLE));
}

// The GET leg of a tunnel: wsd's relay names the client it relays for, whose
// address its connection counts under.
void tunnel_http_response(GstRTSPClient *client, GstRTSPMessage *request, GstRTSPMessage *response)
{
    gchar *forwarded = nullptr;
    if (gst_rtsp_message_get_header_by_name(request, tunnel_client_header, &forwarded, 0) != GST_RTSP_OK)
        return;
    const std::string address = tunnel_client_address(connection_peer(client), forwarded);
    if (address.empty())
        return;
    if (!client_slot_move(client, address))
    {
        limited_log_message(tunnel_refusal_log, "%s: tunnel refused, the address holds its connections",
                            address.c_str());
        refuse_tunnel(response);
        return;
    }
    ReplayClient *self = REPLAY_CLIENT(client);
    g_free(self->tunnel_client);
    self->tunnel_client = g_strdup(address.c_str());
}

void finalize(GObject *object)
{
    g_free(REPLAY_CLIENT(object)->tunnel_client);
    G_OBJECT_CLASS(replay_client_parent_class)->finalize(object);
}

} // namespace

static void replay_client_class_init(ReplayClientClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GstRTSPClientClass *client_class = GST_RTSP_CLIENT_CLASS(klass);
    client_class->make_path_from_uri = make_path_from_uri;
    client_class->adjust_error_code = adjust_error_code;
    client_class->pre_options_request = note_request;
    client_class->pre_describe_request = note_request;
    client_class->pre_setup_request = note_request;
    client_class->configure_client_transport = configure_client_transport;
    client_class->pre_play_request = pre_play_request;
    client_class->adjust_play_mode = adjust_play_mode;
    client_class->adjust_play_response = adjust_play_response;
    client_class->play_request = session_bounds_played;
    client_class->pre_pause_request = note_request;
    client_class->pre_teardown_request = note_request;
    client_class->pre_get_parameter_request = note_request;
    client_class->pre_set_parameter_request = note_request;
    client_class->pre_announce_request = note_request;
    client_class->pre_record_request = note_request;
    client_class->new_session = new_session;
    client_class->send_message = send_message;
    client_class->teardown_request = teardown_request;
    client_class->closed = closed;
    client_class->tunnel_http_response = tunnel_http_response;
}

static void replay_client_init(ReplayClient *self)
{
    note_sent(self);
}

gboolean replay_client_is_idle(ReplayClient *client, guint idle_seconds)
{
    const gint64 since = replay_client_waiting_since(client);
    return since != G_MAXINT64 && g_get_monotonic_time() - since >= static_cast<gint64>(idle_seconds) * G_USEC_PER_SEC;
}

gint64 replay_client_waiting_since(ReplayClient *client)
{
    GList *sessions = gst_rtsp_client_session_filter(GST_RTSP_CLIENT(client), nullptr, nullptr);
    const bool has_session = sessions != nullptr;
    g_list_free_full(sessions, g_object_unref);
    return has_session ? G_MAXINT64 : __atomic_load_n(&client->last_sent_us, __ATOMIC_RELAXED);
}

std::string replay_client_address(ReplayClient *client)
{
    if (client->tunnel_client != nullptr)
        return client->tunnel_client;
    const char *ip = connection_peer(GST_RTSP_CLIENT(client));
    return ip != nullptr ? ip : "?";
}

ReplayClient *replay_client_new(void)
{
    return REPLAY_CLIENT(g_object_new(REPLAY_TYPE_CLIENT, nullptr));
}
