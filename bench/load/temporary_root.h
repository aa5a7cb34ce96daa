// A device root of the load generator's own: a copy of the demo root plus a
// users file (mode 0600) with one Administrator whose password is random.
// Removed, with the scratch folder around it, at the end.
#pragma once

#include <string>

// 18 random bytes, base64: 24 characters without '=' or a line end; empty
// when no randomness could be had.
std::string random_password();

class temporary_root
{
  public:
    // ok() tells whether it was made.
    explicit temporary_root(const char *demo_root);
    ~temporary_root();
    temporary_root(const temporary_root &) = delete;
    temporary_root &operator=(const temporary_root &) = delete;

    bool ok() const
    {
        return made;
    }

    // The scratch folder (logs go here) and the device root inside it.
    const std::string scratch;
    const std::string path;
    const std::string user = "admin";
    const std::string password;

  private:
    bool made = false;
};
