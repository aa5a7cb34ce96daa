// The per-context side of authentication: a small gSOAP plugin of our own that
// settles the requester's level once per request, right after the header is
// decoded, so that asking again during the same request neither re-verifies
// nor sees the request's own nonce as a replay. wssecurity_uh_allowed_access
// lives here with wsd_security_attach so that linking the daemon against this
// archive always brings it in for the plug-in to find.
#include <new>

#include "access_policy.h"
#include "http_digest.h"
#include "login_throttle.h"
#include "replay_memory.h"
#include "security.h"
#include "username_token.h"
#include "users.h"
#include "wsd_host.h"
#include "wsseapi.h"

namespace {

const char plugin_id[] = "wsd-security-2.0";

// What is known of the current request's requester.
struct requester
{
    wsd_http_credentials http = {"", "", "", ""};
    wsd_user_level level = WSD_USER_ANONYMOUS;
    bool gave_credentials = false;
    bool gave_token = false;
    bool gave_digest = false;
    std::string user; // whom the credentials name, once they verified
    http_digest_result digest = HTTP_DIGEST_NONE;
    unsigned wait_seconds = 0; // the address must wait before trying again
    bool refused = false;      // access was refused during this request
};

struct plugin_data
{
    int (*next_fheader)(struct soap *soap);
    requester current;
};

plugin_data *find_data(struct soap *soap)
{
    return static_cast<plugin_data *>(soap_lookup_plugin(soap, plugin_id));
}

// The name credentials claim when it is a loaded user's: the account the
// throttle counts them against.
const char *claimed_account(const std::string &name)
{
    return users_find(name.c_str()) != NULL ? name.c_str() : NULL;
}

// The name credentials claim when it is none of the loaded users': it is
// slowed down all the same, so that answers do not tell which names exist.
const char *claimed_unknown_name(const std::string &name)
{
    return !name.empty() && claimed_account(name) == NULL ? name.c_str() : NULL;
}

// Only wrong credentials count as a failed login: a replay, a Created out of
// the window or a malformed header is refused all the same, but says nothing
// about the password, and counting it would lock a busy client out.
void settle_credentials(requester *who, const struct _wsse__UsernameToken *token)
{
    const bool digest_given = http_digest_names_scheme(who->http.authorization);
    if (!token && !digest_given)
        return;
    who->gave_credentials = true;
    who->gave_token = token != nullptr;
    who->gave_digest = digest_given;
    // What the device or onvif-user changed is in force for this login.
    users_reload_if_changed();
    login_throttle *throttle = login_throttle_process();
    const char *address = who->http.client_address;
    std::string claimed;
    if (digest_given)
        http_digest_user_name(who->http.authorization, &claimed);
    else if (token->Username != NULL)
        claimed = token->Username;
    const char *account = claimed_account(claimed);
    // Digest nonces and the throttle run on a clock that never steps back;
    // a token's Created is compared with the wall clock.
    const gint64 now = g_get_monotonic_time();
    const char *unknown_name = claimed_unknown_name(claimed);
    who->wait_seconds = login_throttle_wait(throttle, address, account, now, unknown_name);
    if (who->wait_seconds > 0)
        return;

    std::string digest_user;
    wsd_user_level digest_level = WSD_USER_ANONYMOUS;
    if (digest_given)
    {
        who->digest = http_digest_check(who->http.authorization, who->http.method, who->http.path, now, &digest_user,
                                        &digest_level);
        if (who->digest == HTTP_DIGEST_WRONG)
            login_throttle_failed(throttle, address, account, now, unknown_name);
        if (who->digest != HTTP_DIGEST_OK)
            return;
    }
    wsd_user_level level = digest_level;
    std::string user = digest_user;
    if (token)
    {
        const std::string token_user = token->Username != NULL ? token->Username : "";
        // A token naming another user than the HTTP credentials is refused
        // unchecked: it must not become a way to try that user's password
        // past the throttle's account bound.
        if (digest_given && digest_user != token_user)
            return;
        const token_verdict verdict = username_token_check(token, g_get_real_time(), replay_memory_process(), &level);
        if (verdict == TOKEN_WRONG)
            login_throttle_failed(throttle, address, claimed_account(token_user), now, claimed_unknown_name(token_user));
        if (verdict != TOKEN_ACCEPTED)
            return;
        user = token_user;
    }
    login_throttle_succeeded(throttle, address, user.c_str(), now);
    who->level = level;
    who->user = std::move(user);
}

// Callers run inside C callbacks (gSOAP's, libmicrohttpd's), which no
// exception may cross: should settling fail (short of memory) the requester
// stays anonymous.
void settle(requester *who, const struct _wsse__UsernameToken *token)
{
    try
    {
        settle_credentials(who, token);
    }
    catch (...)
    {
        who->level = WSD_USER_ANONYMOUS;
    }
}

// gSOAP calls this for every request once the header, if any, is decoded;
// soap->header is then this request's own.
int settle_level(struct soap *soap)
{
    plugin_data *data = find_data(soap);
    if (data == NULL)
        return SOAP_OK;
    settle(&data->current, soap_wsse_UsernameToken(soap, NULL));
    return data->next_fheader != NULL ? data->next_fheader(soap) : SOAP_OK;
}

int copy_plugin(struct soap *, struct soap_plugin *dst, struct soap_plugin *src)
{
    *dst = *src;
    const plugin_data *source = static_cast<const plugin_data *>(src->data);
    dst->data = new (std::nothrow) plugin_data{source->next_fheader, requester()};
    return dst->data != NULL ? SOAP_OK : SOAP_EOM;
}

void delete_plugin(struct soap *, struct soap_plugin *p)
{
    delete static_cast<plugin_data *>(p->data);
}

int register_plugin(struct soap *soap, struct soap_plugin *p, void *)
{
    p->id = plugin_id;
    p->data = new (std::nothrow) plugin_data{soap->fheader, requester()};
    p->fcopy = copy_plugin;
    p->fdelete = delete_plugin;
    if (p->data == NULL)
        return SOAP_EOM;
    soap->fheader = settle_level;
    return SOAP_OK;
}

} // namespace

// gSOAP's wsse plugin is not registered: the token is read from the decoded
// header alone, and the plugin would hook every element of every request to
// decrypt xenc:EncryptedData and check signatures, which this host takes from
// no one.
void wsd_security_attach(struct soap *soap)
{
    if (find_data(soap) == NULL)
        soap_register_plugin(soap, register_plugin);
}

void wsd_security_begin_request(struct soap *soap, const wsd_http_credentials *http)
{
    plugin_data *data = find_data(soap);
    if (data == NULL)
        return;
    data->current = requester();
    data->current.http = *http;
}

bool wsd_security_refuse_anonymous(struct soap *soap)
{
    plugin_data *data = find_data(soap);
    if (data == NULL)
        return false;
    settle(&data->current, NULL);
    data->current.refused = data->current.level == WSD_USER_ANONYMOUS;
    return data->current.refused;
}

wsd_user_level wsd_security_requester_level(struct soap *soap)
{
    const plugin_data *data = soap != NULL ? find_data(soap) : NULL;
    return data != NULL ? data->current.level : WSD_USER_ANONYMOUS;
}

void wsd_security_answer_headers(struct soap *soap, unsigned *status,
                                 std::vector<std::pair<std::string, std::string>> *headers)
{
    const plugin_data *data = find_data(soap);
    if (data == NULL || !data->current.refused)
        return;
    const requester &who = data->current;
    if (who.wait_seconds > 0)
    {
        *status = 429;
        headers->emplace_back("Retry-After", std::to_string(who.wait_seconds));
        return;
    }
    const bool http_failed =
        who.digest == HTTP_DIGEST_REFUSED || who.digest == HTTP_DIGEST_WRONG || who.digest == HTTP_DIGEST_STALE;
    if (who.gave_credentials && !http_failed)
        return;
    *status = 401;
    for (std::string &challenge : http_digest_challenges(g_get_monotonic_time(), who.digest == HTTP_DIGEST_STALE))
        headers->emplace_back("WWW-Authenticate", std::move(challenge));
}

wsd_requester_summary wsd_security_requester_summary(struct soap *soap)
{
    const plugin_data *data = find_data(soap);
    if (data == NULL)
        return {};
    const requester &who = data->current;
    static const char *const methods[2][2] = {{"none", "token"}, {"digest", "digest+token"}};
    return {who.level != WSD_USER_ANONYMOUS ? who.user : std::string(), methods[who.gave_digest][who.gave_token]};
}

int wssecurity_uh_allowed_access(struct soap *soap, const char *action)
{
    wsd_access_class access_class;
    const bool allowed = access_policy_class_of(action, &access_class) &&
                         access_policy_allows(wsd_security_requester_level(soap), access_class);
    plugin_data *data = soap != NULL ? find_data(soap) : NULL;
    if (!allowed && data != NULL)
        data->current.refused = true;
    return allowed ? 1 : 0;
}
