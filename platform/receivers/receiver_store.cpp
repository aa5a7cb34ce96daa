// The receivers file, each change one call of the parameter-file library.
#include <string.h>

#include "param_file.h"
#include "private_file.h"
#include "receiver_config_check.h"
#include "receivers.h"
#include "token_groups.h"

namespace {

// Filled by position, so the values must keep the order of token_group_errors' fields. The
// token_group calls below get the error domain, the codes, the two nouns and the limit from here.
const token_group_errors receiver_errors = {RECEIVERS_ERROR,       RECEIVERS_ERROR_UNKNOWN, RECEIVERS_ERROR_FULL,
                                            RECEIVERS_ERROR_STORAGE, "receiver",             "receivers",
                                            receivers_max};

gboolean unknown(GError **error, const char *token)
{
    return token_group_unknown(receiver_errors, token, error);
}

// The callers hold cause in a g_autoptr and still free it once this has returned.
gboolean translated(GError *cause, const char *token, GError **error)
{
    return token_group_failure(receiver_errors, cause, token, error);
}

// The stored value of a flag.
const char *flag(bool value)
{
    return value ? "true" : "false";
}

// Borrows its strings from the optional it is made from, which must outlive it and stay unchanged.
// No credentials become two empty strings, because User and Password are written either way.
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
    // The seven keys are read as strings, the flag among them, and the nullptr ends the list. A
    // failure returns here, before *found is touched.
    if (!param_file_get_key_value_pairs_from_group(
            &read_error, config_path, token, "Mode", G_TYPE_STRING, &mode, "MediaUri", G_TYPE_STRING, &media_uri,
            "Stream", G_TYPE_STRING, &stream, "Protocol", G_TYPE_STRING, &protocol, "User", G_TYPE_STRING, &user,
            "Password", G_TYPE_STRING, &password, "AutoCreated", G_TYPE_STRING, &auto_created, nullptr))
        return translated(read_error, token, error);
    // From here on each string is used without a null check, which relies on a successful read
    // having set all seven.
    found->token = token;
    found->configuration = {mode, media_uri, stream, protocol};
    found->credentials.reset();
    // The user name decides: an empty User means no credentials, whatever Password holds. The
    // reset before it matters when the caller passes a receiver that was filled earlier.
    if (*user != '\0')
        found->credentials = receiver_credentials{user, password};
    // Just the exact text "true" counts; "True" or "1" reads as false.
    found->auto_created = strcmp(auto_created, "true") == 0;
    return TRUE;
}

gboolean receivers_list(const char *config_path, std::vector<receiver> *found, GError **error)
{
    // receivers_find is handed over as the reader, so a listed receiver is filled by the same code
    // as one looked up by its token.
    return token_group_list(receiver_errors, config_path, receivers_find, found, error);
}

namespace {

// Stores a receiver of configuration under a new token, unique in the file.
gboolean create_stored(const char *config_path, const receiver_configuration &configuration,
                       const std::optional<receiver_credentials> &kept_credentials, bool auto_created,
                       receiver *created, GError **error)
{
    // Comes before the write below, which puts the password into the file.
    if (!private_file_ensure(config_path, error))
        return FALSE;
    const stored_credentials credentials(kept_credentials);
    std::string token;
    // Captures by reference, so it must not outlive this call. token_group_create supplies the
    // candidate token, and receivers_max goes along with the write itself: no count is taken here
    // beforehand, which another writer could make stale.
    const auto create = [&](const char *candidate, GError **cause) {
        return param_file_create_group(cause, config_path, candidate, receivers_max, "Mode", G_TYPE_STRING,
                                       configuration.mode.c_str(), "MediaUri", G_TYPE_STRING,
                                       configuration.media_uri.c_str(), "Stream", G_TYPE_STRING,
                                       configuration.stream.c_str(), "Protocol", G_TYPE_STRING,
                                       configuration.protocol.c_str(), "User", G_TYPE_STRING, credentials.user,
                                       "Password", G_TYPE_STRING, credentials.password, "AutoCreated",
                                       G_TYPE_STRING, flag(auto_created), nullptr);
    };
    if (!token_group_create(receiver_errors, "Receiver", create, &token, error))
        return FALSE;
    *created = {token, configuration, kept_credentials, auto_created};
    return TRUE;
}

} // namespace

gboolean receivers_create(const char *config_path, const receiver_request &request, bool auto_created,
                          receiver *created, GError **error)
{
    receiver_accepted accepted;
    // Checked before create_stored, so a refused request neither creates the file nor changes its
    // mode.
    if (!receiver_config_check(request, &accepted, error))
        return FALSE;
    return create_stored(config_path, accepted.configuration, accepted.credentials, auto_created, created, error);
}

gboolean receivers_create_unconfigured(const char *config_path, receiver *created, GError **error)
{
    // Does not go through receiver_config_check, which would refuse the empty URI. The other
    // values are ones that check accepts.
    const receiver_configuration configuration = {"NeverConnect", "", "RTP-Unicast", "RTSP"};
    return create_stored(config_path, configuration, std::nullopt, true, created, error);
}

gboolean receivers_configure(const char *config_path, const char *token, const receiver_request &request,
                             GError **error)
{
    receiver_accepted accepted;
    // Tested ahead of the request, so a null token is reported as an unknown receiver even when
    // the request is invalid as well.
    if (token == nullptr)
        return unknown(error, token);
    // The order matters: an invalid request ends the condition before private_file_ensure can
    // create the file. A token that is not in the file shows up later, in the update.
    if (!receiver_config_check(request, &accepted, error) || !private_file_ensure(config_path, error))
        return FALSE;
    const receiver_configuration &configuration = accepted.configuration;
    const stored_credentials credentials(accepted.credentials);
    g_autoptr(GError) write_error = nullptr;
    // User and Password are passed even when the new URI has no userinfo, as empty strings, so
    // that the old camera's password does not stay beside the new URI. AutoCreated is not passed:
    // configuring a receiver does not change who made it.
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
    // Refused before the file is opened for writing, with the same rule and message as for a whole
    // request.
    if (!receivers_check_mode(mode, error))
        return FALSE;
    g_autoptr(GError) write_error = nullptr;
    if (!param_file_update_group(&write_error, config_path, token, "Mode", G_TYPE_STRING, mode.c_str(), nullptr))
        return translated(write_error, token, error);
    return TRUE;
}

gboolean receivers_delete(const char *config_path, const char *token, GError **error)
{
    return token_group_delete(receiver_errors, config_path, token, error);
}
