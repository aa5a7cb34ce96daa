/*
 * Counts connections per throttle key under one mutex. The public methods derive the keys and take
 * the lock; the key helpers expect it held.
 */
#include "connection_slots.h"

#include "login_throttle.h"

bool connection_slots::take_key(const std::string &key)
{
    // A new key starts at 0; with a limit of 2, the third take is refused.
    unsigned &count = held[key];
    if (count >= per_address)
        return false;
    count++;
    return true;
}

void connection_slots::give_back_key(const std::string &key)
{
    auto found = held.find(key);
    if (found != held.end() && --found->second == 0)
        held.erase(found);
}

bool connection_slots::take(const std::string &address)
{
    std::lock_guard<std::mutex> guard(lock);
    return take_key(login_throttle_address_key(address.c_str()));
}

void connection_slots::give_back(const std::string &address)
{
    std::lock_guard<std::mutex> guard(lock);
    give_back_key(login_throttle_address_key(address.c_str()));
}

bool connection_slots::move(const std::string &from, const std::string &to)
{
    const std::string to_key = login_throttle_address_key(to.c_str());
    const std::string from_key = login_throttle_address_key(from.c_str());
    std::lock_guard<std::mutex> guard(lock);
    // A key at its limit would otherwise refuse a move to itself.
    if (to_key == from_key)
        return true;
    // Taken before giving back, so a refusal leaves the old count untouched.
    if (!take_key(to_key))
        return false;
    give_back_key(from_key);
    return true;
}
