// What the plug-in calls in the web-services host. The host process defines
// these functions; the plug-in's references to them resolve when it is loaded.
#pragma once

#include <glib.h>

// Only pointers to the context pass here: the plug-in's constructor, which
// includes this header alone, stays free of gSOAP's (iostream) start-up code.
struct soap;

extern "C" {

// Called by the host, without arguments, to register a service.
typedef int (*wsd_services_register_callback)(void);

// The capabilities of a service in the host's serialised form: a GLib-allocated
// XML text (g_free), or NULL on failure.
typedef gchar *(*wsd_capabilities_serializer)(void);

// gSOAP's generated serialising and output functions of a capability record.
typedef void (*wsd_soap_serialize_function)(struct soap *soap, const void *record);
typedef int (*wsd_soap_put_function)(struct soap *soap, const void *record, const char *tag, const char *type);

// Hands the host a registration callback; the host calls it once plug-ins are loaded.
int wsd_services_register_init(wsd_services_register_callback callback);

// Registers a service. All texts must stay valid while the plug-in is loaded:
// the host keeps them without a copy. Nonzero on success.
int wsd_services_register_service(const char *service_namespace, const char *endpoint_path,
                                  const char *second_endpoint_path, wsd_capabilities_serializer serializer,
                                  int version_major, int version_minor, const char *service_config_file);

// Serialises record as the XML element element_name (prefix bound to
// service_namespace) in a context of the host's own. The result is independent of
// the record's context: a GLib-allocated text for g_free, NULL on failure.
gchar *wsd_serialize_capabilities(const char *prefix, const char *service_namespace, const void *record,
                                  const char *element_name, wsd_soap_serialize_function serialize,
                                  wsd_soap_put_function put);

// Nonzero when the requester of this request may invoke action ("trp:" and the
// operation name).
int wssecurity_uh_allowed_access(struct soap *soap, const char *action);

// The address this request came in on: scheme, "://", host and, unless it is
// the scheme's default, ":" and the port; no path. Writable and private to the
// request; kept by the host. NULL when the address cannot be had.
char *wsd_get_wsscheme_addr_userdata(struct soap *soap);

// The path of the ONVIF recordings configuration. Nonzero on success with *path
// set to a GLib string for g_free; else *error is set.
int wsd_util_get_onvif_recordings_config_file_path(gchar **path, GError **error);
}
