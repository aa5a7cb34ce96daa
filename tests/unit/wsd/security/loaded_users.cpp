/*
 * Loads users through an owner-only temporary file; a failed load records a test failure, yet
 * construction completes.
 */
#include "loaded_users.h"

#include <gtest/gtest.h>

#include "security.h"

loaded_users::loaded_users(const char *users_file)
{
    g_autoptr(GError) error = NULL;
    if (!wsd_security_load_users(dir.write_file("users", users_file, 0600).c_str(), &error))
        ADD_FAILURE() << "loading the users file: " << error->message;
}

loaded_users::~loaded_users()
{
    // Members outlive this body, so dir still exists here.
    wsd_security_clear_users();
}
