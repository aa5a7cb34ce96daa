// The device's receivers: RTSP client endpoints that recording jobs pull
// their media from. One group per receiver token in the receivers file
// ("/etc/ws/onvif/receivers.conf"), read and written with the parameter-file
// library, every key always present:
//   [Receiver_5f3a9c01]
//   Mode=AutoConnect              AutoConnect, AlwaysConnect or NeverConnect
//   MediaUri=rtsp://cam/stream    the camera's URI without its userinfo
//   Stream=RTP-Unicast            the StreamSetup's StreamType
//   Protocol=RTSP                 its Transport Protocol: UDP, RTSP or HTTP
//   User=viewer                   the camera's own credentials, empty for none
//   Password=secret
//   AutoCreated=false             true for one a recording job made itself
// The file holds the cameras' passwords, so it is kept private to the
// daemons' user (0600), as the users file is. Every key of a receiver is
// read in one call, from one state of the file.
//
// Safe from any thread and process: each change is one call of the
// parameter-file library, decided under its writers' lock.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

#define RECEIVERS_ERROR (receivers_error_quark())
GQuark receivers_error_quark(void);

typedef enum
{
    RECEIVERS_ERROR_UNKNOWN = 1, // no receiver of that token
    RECEIVERS_ERROR_INVALID = 2, // a configuration the device does not take: the message says why
    RECEIVERS_ERROR_FULL = 3,    // receivers_max receivers exist already
    RECEIVERS_ERROR_STORAGE = 4, // the receivers file could not be read or written
} ReceiversError;

inline constexpr const char receivers_default_config_path[] = "/etc/ws/onvif/receivers.conf";

// The bounds the device announces: receivers (one per camera a job records,
// and more than the jobs a device runs at once), and the length of the
// MediaUri as a client gives it, userinfo included (ONVIF asks for at least
// 128).
inline constexpr guint receivers_max = 128;
inline constexpr size_t receiver_uri_max = 1024;

struct receiver_credentials
{
    std::string user;
    std::string password;
};

struct receiver_configuration
{
    std::string mode;
    std::string media_uri; // without userinfo: what may be shown
    std::string stream;
    std::string protocol;
};

struct receiver
{
    std::string token;
    receiver_configuration configuration;
    std::optional<receiver_credentials> credentials; // for the recorder alone: never answered
    bool auto_created = false;
};

// A configuration as a client asks for it, in the schema's words; media_uri
// as given, userinfo included; tunnel the protocol of a Transport's Tunnel.
struct receiver_request
{
    std::string mode;
    std::string media_uri;
    std::string stream;
    std::string protocol;
    std::optional<std::string> tunnel;
};

// The receivers of config_path (a device path) in file order. A missing file
// holds none.
gboolean receivers_list(const char *config_path, std::vector<receiver> *found, GError **error);

// The receiver called token; *found is written only on success.
gboolean receivers_find(const char *config_path, const char *token, receiver *found, GError **error);

// Makes a receiver of request under a new token, unique in the file. The
// whole request is checked first (RECEIVERS_ERROR_INVALID); the credentials
// of the URI's userinfo are kept apart from it.
gboolean receivers_create(const char *config_path, const receiver_request &request, bool auto_created,
                          receiver *created, GError **error);

// Makes the receiver a recording job asks for with AutoCreateReceiver:
// AutoCreated, NeverConnect, no URI, until a client configures it.
gboolean receivers_create_unconfigured(const char *config_path, receiver *created, GError **error);

// Replaces the configuration of receiver token with request, credentials
// included: a URI without userinfo leaves the receiver without credentials.
gboolean receivers_configure(const char *config_path, const char *token, const receiver_request &request,
                             GError **error);

// Sets the mode alone.
gboolean receivers_set_mode(const char *config_path, const char *token, const std::string &mode, GError **error);

gboolean receivers_delete(const char *config_path, const char *token, GError **error);

// TRUE when mode is one a receiver can be set to (the schema's Unknown is
// not); else RECEIVERS_ERROR_INVALID.
gboolean receivers_check_mode(const std::string &mode, GError **error);
