/*
 * Answers a request for the services by collecting pointers to the built-in registrations and then
 * the registered ones, and turning each into an entry of one array in the request's context. When
 * capabilities are wanted, the service's own serialiser supplies XML text, which is parsed as a
 * check before it is embedded. A bad text costs that service its capabilities, not the caller the
 * answer.
 */
#include "services_listing.h"

#include "builtin_services.h"
#include "device_operations.h"
#include "service_xaddr.h"
#include "soap_new.h"

namespace {

// Counts the root elements of well-formed markup.
void count_root(GMarkupParseContext *context, const gchar *, const gchar **, const gchar **, gpointer roots,
                GError **)
{
    // The stack starts with the element just opened, so having no next means it has no parent.
    // "<a><b/></a>" counts 1 and "<a/><b/>" counts 2.
    if (g_markup_parse_context_get_element_stack(context)->next == nullptr)
        ++*static_cast<int *>(roots);
}

// The text goes into the answer as it is: anything but one well-formed
// element would break the whole envelope.
bool is_one_element(const char *text)
{
    static const GMarkupParser parser = {count_root, nullptr, nullptr, nullptr, nullptr};
    int roots = 0;
    GMarkupParseContext *context = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &roots, nullptr);
    // The second call is needed to refuse text that stops early: "<a>" alone parses without error
    // until the end is declared.
    const gboolean parsed = g_markup_parse_context_parse(context, text, -1, nullptr) &&
                            g_markup_parse_context_end_parse(context, nullptr);
    g_markup_parse_context_free(context);
    return parsed && roots == 1;
}

_tds__Service_Capabilities *capabilities_of(struct soap *soap, const service_registration &service)
{
    // The serialiser's string is owned here and freed on return, which is why the answer gets a
    // copy. A service without a serialiser takes the same path as one that fails.
    g_autofree gchar *text = service.serializer ? service.serializer() : nullptr;
    if (!text || !is_one_element(text))
    {
        g_warning("service %s gave no capabilities to list", service.service_namespace);
        return nullptr;
    }
    auto *capabilities = soap_new_zeroed<_tds__Service_Capabilities>(soap);
    capabilities->__any = soap_copy_text(soap, text);
    return capabilities;
}

} // namespace

void services_listing_fill(struct soap *soap, const std::string &device_address,
                           const std::vector<const service_registration *> &services, bool include_capabilities,
                           _tds__GetServicesResponse *response)
{
    // One zero-filled block for all entries, so a member not set below, such as Capabilities when
    // not asked for, stays null and is left out.
    auto *entries = soap_new_zeroed<tds__Service>(soap, services.size());
    for (size_t i = 0; i < services.size(); i++)
    {
        const service_registration &service = *services[i];
        tds__Service &entry = entries[i];
        entry.Namespace = soap_copy_text(soap, service.service_namespace);
        entry.XAddr = soap_copy_text(soap, service_xaddr(device_address, service).c_str());
        if (include_capabilities)
            entry.Capabilities = capabilities_of(soap, service);
        entry.Version = soap_new_zeroed<tt__OnvifVersion>(soap);
        entry.Version->Major = service.version_major;
        entry.Version->Minor = service.version_minor;
    }
    response->__sizeService = static_cast<int>(services.size());
    response->Service = entries;
}

int device_get_services(struct soap *soap, _tds__GetServices *request, _tds__GetServicesResponse *response)
{
    const std::string address = request_device_address(soap);
    if (address.empty())
        return SOAP_FAULT;
    std::vector<const service_registration *> services;
    // Only pointers are gathered, so the registrations must stay in place until the listing is
    // filled. Built-in services come first in the answer.
    for (const builtin_service &builtin : builtin_services())
        services.push_back(&builtin.registration());
    for (const service_registration &registered : service_registry_services())
        services.push_back(&registered);
    services_listing_fill(soap, address, services, request->IncludeCapability, response);
    return SOAP_OK;
}
