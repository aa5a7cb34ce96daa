// The per-context side of WS-Security: a small gSOAP plugin of our own that
// settles the requester's level once per request, right after the header is
// decoded, so that asking again during the same request neither re-verifies
// nor sees the request's own nonce as a replay. wssecurity_uh_allowed_access
// lives here with wsd_security_attach so that linking the daemon against this
// archive always brings it in for the plug-in to find.
#include <new>

#include "access_policy.h"
#include "security.h"
#include "username_token.h"
#include "wsd_host.h"
#include "wsseapi.h"

namespace {

const char plugin_id[] = "wsd-security-1.0";

struct plugin_data
{
    int (*next_fheader)(struct soap *soap);
    wsd_user_level level;
};

plugin_data *find_data(struct soap *soap)
{
    return static_cast<plugin_data *>(soap_lookup_plugin(soap, plugin_id));
}

// gSOAP calls this for every request once the header, if any, is decoded;
// soap->header is then this request's own.
int settle_level(struct soap *soap)
{
    plugin_data *data = find_data(soap);
    if (data == NULL)
        return SOAP_OK;
    try
    {
        data->level = username_token_level(soap_wsse_UsernameToken(soap, NULL), g_get_real_time(),
                                           nonce_cache_process());
    }
    catch (...)
    {
        data->level = WSD_USER_ANONYMOUS;
    }
    return data->next_fheader != NULL ? data->next_fheader(soap) : SOAP_OK;
}

int copy_plugin(struct soap *, struct soap_plugin *dst, struct soap_plugin *src)
{
    *dst = *src;
    const plugin_data *source = static_cast<const plugin_data *>(src->data);
    dst->data = new (std::nothrow) plugin_data{source->next_fheader, WSD_USER_ANONYMOUS};
    return dst->data != NULL ? SOAP_OK : SOAP_EOM;
}

void delete_plugin(struct soap *, struct soap_plugin *p)
{
    delete static_cast<plugin_data *>(p->data);
}

int register_plugin(struct soap *soap, struct soap_plugin *p, void *)
{
    p->id = plugin_id;
    p->data = new (std::nothrow) plugin_data{soap->fheader, WSD_USER_ANONYMOUS};
    p->fcopy = copy_plugin;
    p->fdelete = delete_plugin;
    if (p->data == NULL)
        return SOAP_EOM;
    soap->fheader = settle_level;
    return SOAP_OK;
}

} // namespace

void wsd_security_attach(struct soap *soap)
{
    if (soap_lookup_plugin(soap, soap_wsse_id) == NULL)
        soap_register_plugin(soap, soap_wsse);
    if (find_data(soap) == NULL)
        soap_register_plugin(soap, register_plugin);
}

wsd_user_level wsd_security_requester_level(struct soap *soap)
{
    const plugin_data *data = soap != NULL ? find_data(soap) : NULL;
    return data != NULL ? data->level : WSD_USER_ANONYMOUS;
}

int wssecurity_uh_allowed_access(struct soap *soap, const char *action)
{
    wsd_access_class access_class;
    if (!access_policy_class_of(action, &access_class))
        return 0;
    return access_policy_allows(wsd_security_requester_level(soap), access_class) ? 1 : 0;
}
