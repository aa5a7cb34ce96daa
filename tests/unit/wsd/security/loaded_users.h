// A users file loaded for the process while this lives, forgotten after.
#pragma once

#include <gtest/gtest.h>

#include "temp_dir.h"

class loaded_users
{
  public:
    explicit loaded_users(const char *users_file);
    ~loaded_users();
    loaded_users(const loaded_users &) = delete;
    loaded_users &operator=(const loaded_users &) = delete;

  private:
    temp_dir dir;
};

// A fixture whose suite runs with users_file loaded.
template <const char *users_file> class users_loaded_test : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        users = new loaded_users(users_file);
    }

    static void TearDownTestSuite()
    {
        delete users;
        users = NULL;
    }

    static inline loaded_users *users = NULL;
};
