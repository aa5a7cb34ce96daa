#include "replay_auth.h"

#include "access_policy.h"
#include "replay_media_factory.h"
#include "session_owner.h"
#include "throttled_auth.h"
#include "users.h"

GstRTSPAuth *replay_auth_new(void)
{
    GstRTSPAuth *auth = GST_RTSP_AUTH(throttled_auth_new());
    // MD5 Digest is what players speak; Basic would send passwords in the clear.
    gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
    for (const std::string &name : users_names())
    {
        const std::shared_ptr<const wsd_user> user = users_find(name.c_str());
        if (!user || !access_policy_allows(user->level, WSD_ACCESS_READ_MEDIA))
            continue;
        g_autoptr(GstRTSPToken) token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, REPLAY_ROLE,
                               SESSION_OWNER_TOKEN_FIELD, G_TYPE_STRING, name.c_str(), nullptr);
        gst_rtsp_auth_add_digest(auth, name.c_str(), user->password.c_str(), token);
    }
    return auth;
}
