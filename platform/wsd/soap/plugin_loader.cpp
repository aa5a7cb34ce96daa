/*
 * Works in two passes, so that a plug-in that cannot be loaded stops start-up before a single
 * callback has run. The first pass opens each path; the library's constructor runs inside dlopen
 * and calls wsd_services_register_init, which leaves its callback in pending_callbacks for the
 * loop to collect. The second pass runs the collected callbacks in path order and stops at the
 * first that returns 0.
 */
#include "plugin_loader.h"

#include <dlfcn.h>

#include "service_registry.h"
#include "wsd_error.h"
#include "wsd_host.h"

namespace {

// Callbacks handed over by the constructor of the plug-in being loaded.
std::vector<wsd_services_register_callback> pending_callbacks;

struct loaded_plugin
{
    std::string path;
    void *handle;
    std::vector<wsd_services_register_callback> callbacks;
};

} // namespace

extern "C" int wsd_services_register_init(wsd_services_register_callback callback)
{
    if (!callback)
        return 0;
    pending_callbacks.push_back(callback);
    return 1;
}

gboolean plugins_load(const std::vector<std::string> &paths, GError **error)
{
    std::vector<loaded_plugin> loaded;
    for (const std::string &path : paths)
    {
        // Leftovers of an earlier failed load would otherwise count as this plug-in's callbacks.
        pending_callbacks.clear();
        // A bare file name is a file here, not a name for the library search path.
        std::string file = path.find('/') == std::string::npos ? "./" + path : path;
        // RTLD_NOW reports an unresolved symbol here instead of at its first call; RTLD_LOCAL
        // keeps one plug-in's symbols from satisfying another's.
        void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
        {
            g_set_error(error, WSD_ERROR, WSD_ERROR_PLUGIN, "cannot load plug-in %s: %s", path.c_str(), dlerror());
            return FALSE;
        }
        // A library that is already open does not run its constructor again, so a path listed
        // twice ends here too.
        if (pending_callbacks.empty())
        {
            g_set_error(error, WSD_ERROR, WSD_ERROR_PLUGIN, "plug-in %s handed over no registration callback",
                        path.c_str());
            return FALSE;
        }
        loaded.push_back({path, handle, std::move(pending_callbacks)});
        // A moved-from vector has unspecified content until it is cleared.
        pending_callbacks.clear();
    }
    for (const loaded_plugin &plugin : loaded)
        for (wsd_services_register_callback callback : plugin.callbacks)
        {
            // The handle is set just around the callback: the registry stamps it on each
            // registration and refuses those made while it is null.
            service_registry_set_registering_plugin(plugin.handle);
            int registered = callback();
            service_registry_set_registering_plugin(nullptr);
            if (!registered)
            {
                g_set_error(error, WSD_ERROR, WSD_ERROR_PLUGIN, "plug-in %s failed to register its service",
                            plugin.path.c_str());
                return FALSE;
            }
        }
    return TRUE;
}
