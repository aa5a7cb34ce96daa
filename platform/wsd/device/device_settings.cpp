/*
 * Reads and writes single string settings in the device's key-file and passes on word that
 * something discovery announces has changed. Reading tells three outcomes apart: a value, an
 * absent one, and an error, which includes text unfit for an XML answer. Writing notifies no one
 * by itself, so a caller that changes an announced setting stores it first and then calls
 * device_settings_announced_changed. The function called then is process-wide state behind its own
 * mutex.
 */
#include "device_settings.h"

#include <glib-object.h>
#include <string.h>

#include <mutex>

#include "param_file.h"
#include "xml_text_check.h"

namespace {

struct announced_change_hook
{
    std::mutex lock; // held while it is called, so that it is never unset during a call
    std::function<void()> changed;
};

announced_change_hook &announced_change()
{
    // Never deleted, so the mutex and the function stay usable even while static objects are
    // destroyed at exit.
    static auto *hook = new announced_change_hook;
    return *hook;
}

// Room for every configurable scope at its longest.
constexpr gsize setting_limit = 16 * 1024;

bool is_absent(const GError *error)
{
    return g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_FILE_NOT_FOUND) ||
           g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_GROUP_NOT_FOUND) ||
           g_error_matches(error, PARAM_FILE_ERROR, PARAM_FILE_ERROR_KEY_NOT_FOUND);
}

} // namespace

gboolean device_setting_get(const char *group, const char *key, std::optional<std::string> *value, GError **error)
{
    g_autoptr(GError) read_error = nullptr;
    g_autofree gchar *stored = nullptr;
    if (!param_file_get_key_value_pairs_from_group(&read_error, device_settings_path, group, key, G_TYPE_STRING,
                                                   &stored, nullptr))
    {
        if (is_absent(read_error))
        {
            value->reset();
            return TRUE;
        }
        g_propagate_error(error, g_steal_pointer(&read_error));
        return FALSE;
    }
    const gsize length = strlen(stored);
    // The limit is inclusive: 16384 bytes pass, 16385 are refused.
    if (length > setting_limit || xml_text_check_characters(stored, length) != XML_TEXT_OK)
    {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "%s: the value of %s is no text the device can send",
                    device_settings_path, key);
        return FALSE;
    }
    *value = stored;
    return TRUE;
}

gboolean device_setting_set(const char *group, const char *key, const std::string &value, GError **error)
{
    return param_file_set_group_name_and_key_value_pairs(error, device_settings_path, group, key, G_TYPE_STRING,
                                                         value.c_str(), nullptr);
}

void device_settings_on_announced_change(std::function<void()> changed)
{
    announced_change_hook &hook = announced_change();
    std::lock_guard<std::mutex> guard(hook.lock);
    hook.changed = std::move(changed);
}

void device_settings_announced_changed(void)
{
    announced_change_hook &hook = announced_change();
    // The mutex is not recursive: a function that calls this one or the setter from within would
    // deadlock.
    std::lock_guard<std::mutex> guard(hook.lock);
    if (hook.changed)
        hook.changed();
}
