// The client side of HTTP Digest (qop=auth) for one connection: it takes the
// server's challenge once, then answers every request with the same nonce
// and a nonce count one higher each time.
#pragma once

#include <string>
#include <vector>

class digest_session
{
  public:
    digest_session(std::string user, std::string password);

    // Adopts the preferred challenge among WWW-Authenticate values (SHA-256,
    // else MD5, with qop auth); false when none can be answered. The count
    // starts again.
    bool take_challenge(const std::vector<std::string> &challenges);

    // The Authorization value for the next request to target with method.
    std::string authorization(const char *method, const char *target);

  private:
    const std::string user;
    const std::string password;
    std::string algorithm;
    std::string realm;
    std::string nonce;
    unsigned count = 0;
};
