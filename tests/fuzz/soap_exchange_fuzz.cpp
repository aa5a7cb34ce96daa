// Any request, whole and in-process: the daemon's SOAP exchange with the real
// plug-in, loaded as wsd loads it, on a temporary device root. The answer has
// a status the daemon may give, and a body that is well-formed XML.
//
// Input framing: the method, the path and the Authorization header, each on
// a line of its own, then the body (missing lines are empty). In the body,
// "@@admin@@", "@@operator@@" and "@@viewer@@" each become a fresh
// WS-Security UsernameToken of that user, so the operations that need a
// login are reached too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <glib.h>
#include <sys/stat.h>

#include "device_root.h"
#include "dispatch.h"
#include "fuzz_root.h"
#include "http_exchange.h"
#include "options.h"
#include "plugin_loader.h"
#include "recordings_config_path.h"
#include "security.h"
#include "soap_exchange.h"

namespace {

constexpr const char *users_path = "/etc/ws/users.conf";
constexpr const char *users[] = {"admin", "operator", "viewer"};
constexpr const char *levels[] = {"Administrator", "Operator", "User"};

std::string passwords[G_N_ELEMENTS(users)];
guint64 nonce_counter;

[[noreturn]] void give_up(const char *what, const GError *error)
{
    fprintf(stderr, "soap_exchange_fuzz: %s: %s\n", what, error ? error->message : "failed");
    abort();
}

// A copy of the demo device root, with a users file of fresh passwords.
void make_root(void)
{
    const std::string &root = fuzz_root_make("soap-exchange-fuzz", "/");
    std::filesystem::copy(ZOZ_DEMO_ROOT, root, std::filesystem::copy_options::recursive);

    std::string text;
    for (size_t i = 0; i < G_N_ELEMENTS(users); i++)
    {
        g_autofree gchar *password = g_uuid_string_random();
        passwords[i] = password;
        text += std::string("[") + users[i] + "]\nLevel=" + levels[i] + "\nPassword=" + passwords[i] + "\n\n";
    }
    // The daemon takes only a users file no one else may read; the root's
    // folder is private from its start.
    fuzz_root_write(users_path, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    if (chmod((root + users_path).c_str(), 0600) != 0)
        give_up("making the users file private", nullptr);
}

std::string base64(const guchar *data, gsize length)
{
    g_autofree gchar *text = g_base64_encode(data, length);
    return text;
}

// A UsernameToken with a nonce no other input used, created now.
std::string username_token(size_t user)
{
    guchar nonce[16] = {};
    const guint64 count = ++nonce_counter;
    memcpy(nonce, &count, sizeof count);
    g_autoptr(GDateTime) now = g_date_time_new_now_utc();
    g_autofree gchar *created = g_date_time_format(now, "%Y-%m-%dT%H:%M:%SZ");

    g_autoptr(GChecksum) sha1 = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(sha1, nonce, sizeof nonce);
    g_checksum_update(sha1, reinterpret_cast<const guchar *>(created), strlen(created));
    g_checksum_update(sha1, reinterpret_cast<const guchar *>(passwords[user].data()), passwords[user].size());
    guchar digest[20];
    gsize digest_length = sizeof digest;
    g_checksum_get_digest(sha1, digest, &digest_length);

    const char *wss = "http://docs.oasis-open.org/wss/2004/01/";
    return std::string("<wsse:Security xmlns:wsse=\"") + wss + "oasis-200401-wss-wssecurity-secext-1.0.xsd\"" +
           " xmlns:wsu=\"" + wss + "oasis-200401-wss-wssecurity-utility-1.0.xsd\"><wsse:UsernameToken>" +
           "<wsse:Username>" + users[user] + "</wsse:Username><wsse:Password Type=\"" + wss +
           "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" + base64(digest, digest_length) +
           "</wsse:Password><wsse:Nonce EncodingType=\"" + wss +
           "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" + base64(nonce, sizeof nonce) +
           "</wsse:Nonce><wsu:Created>" + created + "</wsu:Created></wsse:UsernameToken></wsse:Security>";
}

void put_tokens(std::string *body)
{
    for (size_t user = 0; user < G_N_ELEMENTS(users); user++)
    {
        const std::string marker = std::string("@@") + users[user] + "@@";
        for (size_t at = body->find(marker); at != std::string::npos; at = body->find(marker, at))
        {
            const std::string token = username_token(user);
            body->replace(at, marker.size(), token);
            at += token.size();
        }
    }
}

// Takes the text up to the next line break (or the end) off *rest.
std::string take_line(std::string *rest)
{
    const size_t end = rest->find('\n');
    std::string line = rest->substr(0, end);
    rest->erase(0, end == std::string::npos ? rest->size() : end + 1);
    return line;
}

bool is_daemon_status(unsigned status)
{
    for (unsigned each : {200u, 400u, 401u, 404u, 405u, 413u, 429u, 500u, 503u})
        if (status == each)
            return true;
    return false;
}

bool is_well_formed(const std::string &text)
{
    static const GMarkupParser no_callbacks = {};
    g_autoptr(GMarkupParseContext) context =
        g_markup_parse_context_new(&no_callbacks, static_cast<GMarkupParseFlags>(0), nullptr, nullptr);
    return g_markup_parse_context_parse(context, text.data(), static_cast<gssize>(text.size()), nullptr) &&
           g_markup_parse_context_end_parse(context, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    make_root();
    recordings_config_path_set("/etc/ws/onvif/recordings.conf");
    g_autoptr(GError) error = nullptr;
    if (!plugins_load({ZOZ_PLUGIN_PATH}, &error))
        give_up("loading the plug-in", error);
    g_autofree gchar *users_host_path = device_root_resolve(users_path);
    if (!wsd_security_load_users(users_host_path, &error))
        give_up("loading the users", error);
    dispatch_bind_services();
    soap_exchange_configure(http_limits());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string rest(reinterpret_cast<const char *>(data), size);
    http_request request;
    request.method = take_line(&rest);
    request.path = take_line(&rest);
    request.authorization = take_line(&rest);
    request.body = rest;
    put_tokens(&request.body);
    request.device_address = "http://127.0.0.1:8080";
    // Spread over addresses, so that failing logins slow down only some.
    request.client_address = "127.0.0." + std::to_string(g_str_hash(rest.c_str()) % 250 + 1);

    http_answer answer;
    soap_exchange_serve(request, &answer);
    if (!is_daemon_status(answer.status))
    {
        fprintf(stderr, "status %u\n", answer.status);
        abort();
    }
    if (!answer.body.empty() && !is_well_formed(answer.body))
    {
        fprintf(stderr, "ill-formed answer:\n%s\n", answer.body.c_str());
        abort();
    }
    return 0;
}
