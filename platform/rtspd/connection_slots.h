// The connections rtspd keeps per client address, so that one address (or
// one host's IPv6 /64) cannot take every connection the server keeps.
// Addresses count as the login throttle counts them. Safe from any thread.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

class connection_slots
{
  public:
    explicit connection_slots(unsigned per_address) : per_address(per_address)
    {
    }

    // A slot for a connection from address (numeric text); false when the
    // address holds its limit.
    bool take(const std::string &address);

    // The slot of a connection from address is free again.
    void give_back(const std::string &address);

    // The connection counted under from turns out to be to's (a tunnel
    // relayed for to); false, and nothing moved, when to holds its limit.
    bool move(const std::string &from, const std::string &to);

  private:
    bool take_key(const std::string &key);
    void give_back_key(const std::string &key);

    const unsigned per_address;
    std::mutex lock;
    std::unordered_map<std::string, unsigned> held;
};
