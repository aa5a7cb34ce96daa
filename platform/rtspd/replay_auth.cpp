/*
 * Keeps an authenticator's digest logins in step with the loaded users. The names granted and the
 * generation they came from hang on the authenticator itself; following the users compares that
 * generation with the current one and, when they differ, removes the old logins and adds those of
 * the users allowed to read media. Each login's token carries the media role and the user's name.
 */
#include "replay_auth.h"

#include <mutex>
#include <string>
#include <vector>

#include "access_policy.h"
#include "replay_media_factory.h"
#include "session_owner.h"
#include "throttled_auth.h"
#include "users.h"

namespace {

// The users an authenticator was given, and from which load of the users.
struct granted_users
{
    std::mutex lock;
    unsigned generation = 0;
    std::vector<std::string> names;
};

GQuark granted_users_quark()
{
    return g_quark_from_static_string("replay-auth-granted-users");
}

// Gives auth the users loaded now in place of those it had.
void grant_loaded_users(GstRTSPAuth *auth, granted_users *granted)
{
    // Read before the names: a load that comes in between leaves an older number here, so the next
    // check grants again.
    const unsigned generation = users_generation();
    for (const std::string &name : granted->names)
        gst_rtsp_auth_remove_digest(auth, name.c_str());
    granted->names.clear();
    for (const std::string &name : users_names())
    {
        const std::shared_ptr<const wsd_user> user = users_find(name.c_str());
        if (!user || !access_policy_allows(user->level, WSD_ACCESS_READ_MEDIA))
            continue;
        g_autoptr(GstRTSPToken) token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, REPLAY_ROLE,
                               SESSION_OWNER_TOKEN_FIELD, G_TYPE_STRING, name.c_str(), nullptr);
        gst_rtsp_auth_add_digest(auth, name.c_str(), user->password.c_str(), token);
        granted->names.push_back(name);
    }
    granted->generation = generation;
}

} // namespace

GstRTSPAuth *replay_auth_new(void)
{
    GstRTSPAuth *auth = GST_RTSP_AUTH(throttled_auth_new());
    // MD5 Digest is what players speak; Basic would send passwords in the clear.
    gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
    auto *granted = new granted_users;
    g_object_set_qdata_full(G_OBJECT(auth), granted_users_quark(), granted,
                            [](gpointer data) { delete static_cast<granted_users *>(data); });
    // No lock is needed: nobody else has the new authenticator yet.
    grant_loaded_users(auth, granted);
    return auth;
}

void replay_auth_follow_users(GstRTSPAuth *auth)
{
    users_reload_if_changed();
    auto *granted = static_cast<granted_users *>(g_object_get_qdata(G_OBJECT(auth), granted_users_quark()));
    if (granted == nullptr)
        return;
    // Comparing and replacing under one lock keeps two threads from rewriting the list of names at
    // once.
    std::lock_guard<std::mutex> guard(granted->lock);
    if (granted->generation != users_generation())
        grant_loaded_users(auth, granted);
}
