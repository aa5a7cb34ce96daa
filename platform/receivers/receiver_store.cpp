// The receivers file, each change one call of the parameter-file library.
#include <string.h>

#include "param_file.h"
#include "private_file.h"
#include "receiver_config_check.h"
#include "receivers.h"

namespace {

// Tokens are drawn at random, so that a token a client still holds for a
// deleted receiver does not come to name a new one.
constexpr int token_attempts = 16;

gboolean unknown(GError **error, const char *token)
{
    g_set_error(error, RECEIVERS_ERROR, RECEIVERS_ERROR_UNKNOWN, "No receiver '%s'", token != nullptr ? token : "");
    return FALSE;
}

// A parameter-file failure in the receivers' words. A token that no
// key-file group can be named is no receiver's.
gboolean translated(GError *cause, const char *token, GError **error)
{
    if (g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_NOT_FOUND) ||
        g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND) ||
        g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_INVALID))
        return unknown(error, token);
    if (g_error_matches(cause, PARAM_FILE_ERROR, PARAM_FILE_ERROR_TOO_MANY_GROUPS))
    {
        g_set_error(error, RECEIVERS_ERROR, RECEIVERS_ERROR_FULL, "The device holds %u receivers already",
                    receivers_max);
        return FALSE;
    }
    g_set_error_literal(error, RECEIVERS_ERROR, RECEIVERS_ERROR_STORAGE, cause->message);
    return FALSE;
}

// The stored value of a flag.
const char *flag(bool value)
{
    return value ? "true" : "false";
}

struct stored_credentials
{
    const char *user;
    const char *password;

    explicit stored_credentials(const std::optional<receiver_credentials> &credentials)
        : user(credentials ? credentials->user.c_str() : ""), password(credentials ? credentials->password.c_str() : "")
    {
    }
};

} // namespace

gboolean receivers_find(const char *config_path, const char *token, receiver *found, GError **error)
{
    if (token == nullptr)
        return unknown(error, token);
    g_autofree gchar *mode = nullptr;
    g_autofree gchar *media_uri = nullptr;
    g_autofree gchar *stream = nullptr;
    g_autofree gchar *protocol = nullptr;
    g_autofree gchar *user = nullptr;
    g_autofree gchar *password = nullptr;
    g_autofree gchar *auto_created = nullptr;
    g_autoptr(GError) read_error = nullptr;
    if (!param_file_get_key_value_pairs_from_group(
            &read_error, config_path, token, "Mode", G_TYPE_STRING, &mode, "MediaUri", G_TYPE_STRING, &media_uri,
            "Stream", G_TYPE_STRING, &stream, "Protocol", G_TYPE_STRING, &protocol, "User", G_TYPE_STRING, &user,
            "Password", G_TYPE_STRING, &password, "AutoCreated", G_TYPE_STRING, &auto_created, nullptr))
        return translated(read_error, token, error);
    found->token = token;
    found->configuration = {mode, media_uri, stream, protocol};
    found->credentials.reset();
    if (*user != '\0')
        found->credentials = receiver_credentials{user, password};
    found->auto_created = strcmp(auto_created, "true") == 0;
    return TRUE;
}

gboolean receivers_list(const char *config_path, std::vector<receiver> *found, GError **error)
{
    g_autoptr(GError) read_error = nullptr;
    g_auto(GStrv) tokens = param_file_get_group_names(&read_error, config_path);
    if (tokens == nullptr)
    {
        if (g_error_matches(read_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND))
        {
            found->clear();
            return TRUE;
        }
        return translated(read_error, nullptr, error);
    }
    std::vector<receiver> receivers;
    for (gchar **token = tokens; *token != nullptr; token++)
    {
        receiver one;
        g_autoptr(GError) find_error = nullptr;
        if (receivers_find(config_path, *token, &one, &find_error))
            receivers.push_back(one);
        // Deleted since the names were read: no longer listed.
        else if (!g_error_matches(find_error, RECEIVERS_ERROR, RECEIVERS_ERROR_UNKNOWN))
        {
            g_propagate_error(error, static_cast<GError *>(g_steal_pointer(&find_error)));
            return FALSE;
        }
    }
    *found = std::move(receivers);
    return TRUE;
}

namespace {

// Stores a receiver of configuration under a new token, unique in the file.
gboolean create_stored(const char *config_path, const receiver_configuration &configuration,
                       const std::optional<receiver_credentials> &kept_credentials, bool auto_created,
                       receiver *created, GError **error)
{
    if (!private_file_ensure(config_path, error))
        return FALSE;
    const stored_credentials credentials(kept_credentials);
    for (int attempt = 0; attempt < token_attempts; attempt++)
    {
        g_autofree gchar *token = g_strdup_printf("Receiver_%08x", g_random_int());
        g_autoptr(GError) write_error = nullptr;
        if (param_file_create_group(&write_error, config_path, token, receivers_max, "Mode", G_TYPE_STRING,
                                    configuration.mode.c_str(), "MediaUri", G_TYPE_STRING,
                                    configuration.media_uri.c_str(), "Stream", G_TYPE_STRING,
                                    configuration.stream.c_str(), "Protocol", G_TYPE_STRING,
                                    configuration.protocol.c_str(), "User", G_TYPE_STRING, credentials.user,
                                    "Password", G_TYPE_STRING, credentials.password, "AutoCreated", G_TYPE_STRING,
                                    flag(auto_created), nullptr))
        {
            *created = {token, configuration, kept_credentials, auto_created};
            return TRUE;
        }
        if (!g_error_matches(write_error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_EXISTS))
            return translated(write_error, token, error);
    }
    g_set_error_literal(error, RECEIVERS_ERROR, RECEIVERS_ERROR_STORAGE, "No free receiver token was found");
    return FALSE;
}

} // namespace

gboolean receivers_create(const char *config_path, const receiver_request &request, bool auto_created,
                          receiver *created, GError **error)
{
    receiver_accepted accepted;
    if (!receiver_config_check(request, &accepted, error))
        return FALSE;
    return create_stored(config_path, accepted.configuration, accepted.credentials, auto_created, created, error);
}

gboolean receivers_create_unconfigured(const char *config_path, receiver *created, GError **error)
{
    const receiver_configuration configuration = {"NeverConnect", "", "RTP-Unicast", "RTSP"};
    return create_stored(config_path, configuration, std::nullopt, true, created, error);
}

gboolean receivers_configure(const char *config_path, const char *token, const receiver_request &request,
                             GError **error)
{
    receiver_accepted accepted;
    if (token == nullptr)
        return unknown(error, token);
    if (!receiver_config_check(request, &accepted, error) || !private_file_ensure(config_path, error))
        return FALSE;
    const receiver_configuration &configuration = accepted.configuration;
    const stored_credentials credentials(accepted.credentials);
    g_autoptr(GError) write_error = nullptr;
    if (!param_file_update_group(&write_error, config_path, token, "Mode", G_TYPE_STRING, configuration.mode.c_str(),
                                 "MediaUri", G_TYPE_STRING, configuration.media_uri.c_str(), "Stream", G_TYPE_STRING,
                                 configuration.stream.c_str(), "Protocol", G_TYPE_STRING,
                                 configuration.protocol.c_str(), "User", G_TYPE_STRING, credentials.user, "Password",
                                 G_TYPE_STRING, credentials.password, nullptr))
        return translated(write_error, token, error);
    return TRUE;
}

gboolean receivers_set_mode(const char *config_path, const char *token, const std::string &mode, GError **error)
{
    if (token == nullptr)
        return unknown(error, token);
    if (!receivers_check_mode(mode, error))
        return FALSE;
    g_autoptr(GError) write_error = nullptr;
    if (!param_file_update_group(&write_error, config_path, token, "Mode", G_TYPE_STRING, mode.c_str(), nullptr))
        return translated(write_error, token, error);
    return TRUE;
}

gboolean receivers_delete(const char *config_path, const char *token, GError **error)
{
    if (token == nullptr)
        return unknown(error, token);
    g_autoptr(GError) write_error = nullptr;
    if (!param_file_remove_group(&write_error, config_path, token))
        return translated(write_error, token, error);
    return TRUE;
}
