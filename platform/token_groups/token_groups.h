// Objects clients create and delete (receivers, recordings, recording jobs),
// each kept as one group of a parameter file and named by a token the device
// draws at random, so that a token a client still holds for a deleted object
// does not come to name a new one.
#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <vector>

// How a store of such objects words what went wrong: its error domain and
// codes, and the object's name for messages ("receiver", "receivers").
struct token_group_errors
{
    GQuark domain;
    int unknown;
    int full;
    int storage;
    const char *noun;
    const char *plural;
    guint max;
};

// Sets error to "No <noun> '<token>'" (the unknown code); returns FALSE.
gboolean token_group_unknown(const token_group_errors &errors, const char *token, GError **error);

// A parameter-file failure in the store's words: a missing group, a missing
// file and a token no group can be named are an unknown object, a file at its
// bound is full, anything else is storage. Returns FALSE.
gboolean token_group_failure(const token_group_errors &errors, const GError *cause, const char *token,
                             GError **error);

// Creates a group under a new token "<prefix>_<8 hex digits>": create writes
// the group named candidate (param_file_create_group) and is asked again with
// another candidate while the name is taken. The token made, or FALSE with
// error set in the store's words.
gboolean token_group_create(const token_group_errors &errors, const char *prefix,
                            const std::function<gboolean(const char *candidate, GError **cause)> &create,
                            std::string *token, GError **error);

// Removes the object token names, or says it is unknown, in the store's words.
gboolean token_group_delete(const token_group_errors &errors, const char *path, const char *token, GError **error);

// The tokens of the file's groups, in file order; a file that does not exist
// holds none. FALSE with error set in the store's words.
gboolean token_group_tokens(const token_group_errors &errors, const char *path, std::vector<std::string> *tokens,
                            GError **error);

// Every object of the file, each read by find; one deleted between reading
// the names and reading it is left out. FALSE with error set as find or the
// file's reading set it.
template <typename T>
gboolean token_group_list(const token_group_errors &errors, const char *path,
                          gboolean (*find)(const char *path, const char *token, T *found, GError **error),
                          std::vector<T> *found, GError **error)
{
    std::vector<std::string> tokens;
    if (!token_group_tokens(errors, path, &tokens, error))
        return FALSE;
    std::vector<T> objects;
    for (const std::string &token : tokens)
    {
        T one;
        g_autoptr(GError) find_error = nullptr;
        if (find(path, token.c_str(), &one, &find_error))
            objects.push_back(std::move(one));
        else if (!g_error_matches(find_error, errors.domain, errors.unknown))
        {
            g_propagate_error(error, static_cast<GError *>(g_steal_pointer(&find_error)));
            return FALSE;
        }
    }
    *found = std::move(objects);
    return TRUE;
}
