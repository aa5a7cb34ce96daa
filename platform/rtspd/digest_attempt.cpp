/*
 * Takes Digest parameters out of RTSP headers and decides whether a refused login counts against
 * the client. The attempt that digest_attempt_read fills in is what digest_attempt_judge later
 * weighs, together with the library's verdict and the loaded user. No state is kept here between
 * calls, so the caller carries the attempt and the issued nonce from one step to the next.
 */
#include "digest_attempt.h"

#include <gst/rtsp/gstrtspdefs.h>

#include <cstring>

#include "access_policy.h"

namespace {

// Frees the parsed credentials on every return path. The strings inside go with them, so whatever
// outlives the holder has to be copied into a std::string first.
struct credentials_holder
{
    GstRTSPAuthCredential **credentials;
    ~credentials_holder()
    {
        if (credentials != nullptr)
            gst_rtsp_auth_credentials_free(credentials);
    }
};

// Fills attempt from params; true when none of the five is missing.
bool read_params(GstRTSPAuthParam **params, digest_attempt *attempt)
{
    *attempt = digest_attempt();
    struct
    {
        const char *name;
        std::string *value;
        // Kept apart from the value because an empty parameter, such as username="", still counts
        // as present.
        bool seen;
    } wanted[] = {{"username", &attempt->user, false},
                  {"realm", &attempt->realm, false},
                  {"nonce", &attempt->nonce, false},
                  {"uri", &attempt->uri, false},
                  {"response", &attempt->response, false}};
    for (GstRTSPAuthParam **param = params; param != nullptr && *param != nullptr; param++)
        for (auto &each : wanted)
            // The first of each name counts, as in the library's own check.
            if (!each.seen && (*param)->value != nullptr && strcmp((*param)->name, each.name) == 0)
            {
                *each.value = (*param)->value;
                each.seen = true;
            }
    for (const auto &each : wanted)
        if (!each.seen)
            return false;
    return true;
}

} // namespace

digest_presence digest_attempt_read(GstRTSPMessage *request, digest_attempt *attempt)
{
    credentials_holder held{gst_rtsp_message_parse_auth_credentials(request, GST_RTSP_HDR_AUTHORIZATION)};
    digest_presence presence = digest_presence::none;
    digest_attempt first;
    for (GstRTSPAuthCredential **credential = held.credentials; credential != nullptr && *credential != nullptr;
         credential++)
    {
        // Credentials of another scheme, such as Basic, are passed over and leave presence as it
        // was.
        if ((*credential)->scheme != GST_RTSP_AUTH_DIGEST)
            continue;
        if (read_params((*credential)->params, attempt))
            return digest_presence::complete;
        // read_params clears attempt on each call, so the first incomplete one is saved here. With
        // two incomplete credentials, the caller gets the parameters of the first, not the second.
        if (presence == digest_presence::none)
            first = *attempt;
        presence = digest_presence::incomplete;
    }
    *attempt = first;
    return presence;
}

std::string digest_challenge_nonce(GstRTSPMessage *response)
{
    credentials_holder held{gst_rtsp_message_parse_auth_credentials(response, GST_RTSP_HDR_WWW_AUTHENTICATE)};
    for (GstRTSPAuthCredential **challenge = held.credentials; challenge != nullptr && *challenge != nullptr;
         challenge++)
    {
        if ((*challenge)->scheme != GST_RTSP_AUTH_DIGEST)
            continue;
        for (GstRTSPAuthParam **param = (*challenge)->params; param != nullptr && *param != nullptr; param++)
            if (strcmp((*param)->name, "nonce") == 0 && (*param)->value != nullptr)
                return (*param)->value;
    }
    return {};
}

digest_outcome digest_attempt_judge(const digest_attempt &attempt, const char *method, bool library_accepted,
                                    bool nonce_issued, const wsd_user *user)
{
    if (library_accepted)
        return digest_outcome::accepted;
    // Comes before the user check: an unknown name sent with a nonce this connection was never
    // given is uncounted, not wrong.
    if (!nonce_issued)
        return digest_outcome::uncounted;
    if (user == nullptr)
        return digest_outcome::wrong;
    // Such a user is not the library's to check: its refusal says nothing.
    if (!access_policy_allows(user->level, WSD_ACCESS_READ_MEDIA))
        return digest_outcome::uncounted;
    // The response the right password makes: when it is the one sent, the
    // library refused the nonce (expired), not the password.
    g_autofree gchar *expected =
        gst_rtsp_generate_digest_auth_response(nullptr, method, attempt.realm.c_str(), attempt.user.c_str(),
                                               user->password.c_str(), attempt.uri.c_str(), attempt.nonce.c_str());
    // When no expected response could be computed, the attempt counts as wrong.
    return expected != nullptr && attempt.response == expected ? digest_outcome::uncounted : digest_outcome::wrong;
}
