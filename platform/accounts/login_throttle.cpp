/*
 * Tells a caller how many seconds a login attempt has to wait, from two separate counts: failures
 * per address and failures per account or unknown name. The wait is asked for before an attempt,
 * and its failure or success is reported afterwards. Address records and their two time-ordered
 * indexes belong to address_lock, account and unknown-name records to account_lock, and the two
 * locks are never held together. All times are microseconds passed in by the caller, so its calls
 * must use one clock.
 */
#include "login_throttle.h"

#include <arpa/inet.h>
#include <string.h>

#include <algorithm>

namespace {

// The sixth failure is the first that blocks.
constexpr unsigned free_failures = 5;
constexpr gint64 first_delay_us = G_USEC_PER_SEC;
constexpr gint64 max_delay_us = (gint64)8 * G_USEC_PER_SEC;
// Must stay longer than max_delay_us: drop_forgotten looks only at the last failure, and would
// otherwise drop records that still block.
constexpr gint64 forget_after_us = (gint64)600 * G_USEC_PER_SEC;
// About 200 bytes a record: some 3 MB at most.
constexpr size_t process_capacity = 16384;

// Together with the interval this bounds an account's schedule: 20 failures of 6 seconds each
// reach at most 120 seconds ahead.
constexpr gint64 account_burst = 20;
constexpr gint64 account_interval_us = (gint64)6 * G_USEC_PER_SEC;
constexpr gint64 known_for_us = (gint64)24 * 3600 * G_USEC_PER_SEC;
constexpr size_t known_per_account = 8;
// Once an account is past its bound, each network holding a share gets one check in this time.
constexpr gint64 network_share_us = (gint64)30 * G_USEC_PER_SEC;
constexpr size_t shared_networks = 16;
// A known address's time is written again only this much later, so a busy
// client does not rewrite it with every request.
constexpr gint64 known_refresh_us = (gint64)60 * G_USEC_PER_SEC;

// Rounds up so that a wait still running never comes out as 0, which means no wait: 1 microsecond
// gives 1, and 1,500,000 give 2.
unsigned seconds_rounded_up(gint64 us)
{
    return (unsigned)((us + G_USEC_PER_SEC - 1) / G_USEC_PER_SEC);
}

// The block that the failures-th failure brings.
gint64 delay_after(unsigned failures)
{
    if (failures <= free_failures)
        return 0;
    // Cannot wrap below zero, as failures is at least 6 here. Failures 6, 7, 8 and 9 give 0, 1, 2
    // and 3 doublings, so 1, 2, 4 and 8 seconds.
    unsigned doublings = failures - free_failures - 1;
    // From the third doubling on the delay is at its cap, and the shift stays in range.
    return doublings >= 3 ? max_delay_us : first_delay_us << doublings;
}

// Address records: the caller holds address_lock.

void unindex(login_throttle *t, const std::string &key, const login_throttle::address_record &record)
{
    // The index entry is found by rebuilding it from the record, so this must run before failures,
    // last_failure or blocked_until change; afterwards the old entry would no longer be found.
    if (record.failures <= free_failures)
        t->unblocking.erase(std::make_pair(record.last_failure, key));
    else
        t->blocking.erase(std::make_pair(record.blocked_until, key));
}

// A record stands in exactly one index: by last failure while it has at most five, by end of block
// from the sixth on, even after that block has run out.
void index_record(login_throttle *t, const std::string &key, const login_throttle::address_record &record)
{
    if (record.failures <= free_failures)
        t->unblocking.emplace(record.last_failure, key);
    else
        t->blocking.emplace(record.blocked_until, key);
}

void forget_address(login_throttle *t, const std::string &key)
{
    auto record = t->addresses.find(key);
    if (record == t->addresses.end())
        return;
    // Reads the record, so it has to come before the erase.
    unindex(t, key, record->second);
    t->addresses.erase(record);
}

// Works from the front of each index and stops at the first record that failed within the last ten
// minutes. The blocking index is ordered by end of block, not by last failure, and blocks last 1
// to 8 seconds, so a record there may outstay its time by a few seconds.
void drop_forgotten(login_throttle *t, gint64 now_us)
{
    for (auto *index : {&t->unblocking, &t->blocking})
        while (!index->empty())
        {
            auto found = t->addresses.find(index->begin()->second);
            if (found != t->addresses.end() && found->second.last_failure + forget_after_us > now_us)
                break;
            if (found != t->addresses.end())
                t->addresses.erase(found);
            index->erase(index->begin());
        }
}

// Room for one more record: false when every record still blocks.
bool make_room(login_throttle *t, gint64 now_us)
{
    if (t->addresses.size() < t->capacity)
        return true;
    // Records that have not blocked yet go first, oldest failure first, then one whose block is
    // over. A running block is never lifted to make room. The key is copied because forget_address
    // erases the index entry that holds it.
    if (!t->unblocking.empty())
        forget_address(t, std::string(t->unblocking.begin()->second));
    else if (!t->blocking.empty() && t->blocking.begin()->first <= now_us)
        forget_address(t, std::string(t->blocking.begin()->second));
    return t->addresses.size() < t->capacity;
}

unsigned address_wait(login_throttle *t, const std::string &key, gint64 now_us)
{
    std::lock_guard<std::mutex> guard(t->address_lock);
    drop_forgotten(t, now_us);
    auto record = t->addresses.find(key);
    // A block is over at the very microsecond it ends, so the difference below is always positive.
    if (record == t->addresses.end() || record->second.blocked_until <= now_us)
        return 0;
    return seconds_rounded_up(record->second.blocked_until - now_us);
}

void address_failed(login_throttle *t, const std::string &key, gint64 now_us)
{
    std::lock_guard<std::mutex> guard(t->address_lock);
    drop_forgotten(t, now_us);
    auto record = t->addresses.find(key);
    if (record == t->addresses.end())
    {
        // With every record still blocking, the new address goes uncounted here;
        // login_throttle_failed still counts the failure against the account or name.
        if (!make_room(t, now_us))
            return;
        record = t->addresses.emplace(key, login_throttle::address_record()).first;
    }
    else
        unindex(t, key, record->second);

    // The record is in neither index at this point, so its fields can change; index_record files
    // it again under the new values. The step from five failures to six moves it from unblocking
    // to blocking.
    login_throttle::address_record &entry = record->second;
    // Saturates long before wrapping: the delay is capped anyway.
    if (entry.failures < G_MAXUINT)
        entry.failures++;
    entry.last_failure = now_us;
    // The block runs from this failure, not from the end of an earlier block: a seventh failure at
    // second 100 blocks until second 102.
    entry.blocked_until = now_us + delay_after(entry.failures);
    index_record(t, key, entry);
}

// Account records: the caller holds account_lock.

bool knows(const login_throttle::account_record &record, const std::string &key, gint64 now_us)
{
    // Expired entries may still be in the list, so the age is checked along with the address.
    return std::any_of(record.known.begin(), record.known.end(), [&](const login_throttle::known_address &known) {
        return known.address == key && known.last_success + known_for_us > now_us;
    });
}

// Shares need no look here: they matter only while failures_until lies ahead, which the first test
// covers.
bool worth_keeping(const login_throttle::account_record &record, gint64 now_us)
{
    return record.failures_until > now_us ||
           std::any_of(record.known.begin(), record.known.end(), [&](const login_throttle::known_address &known) {
               return known.last_success + known_for_us > now_us;
           });
}

// The account's record, made when there is room; NULL when there is none.
login_throttle::account_record *account_record_of(login_throttle *t, const char *account, gint64 now_us)
{
    // The returned pointer leads into the table, where another thread may erase the record, so it
    // must not outlive the lock.
    auto found = t->accounts.find(account);
    if (found != t->accounts.end())
        return &found->second;
    if (t->accounts.size() >= t->account_capacity)
    {
        // Accounts are the loaded users, so this is rare and the scan short.
        auto idle = std::find_if(t->accounts.begin(), t->accounts.end(),
                                 [&](const auto &each) { return !worth_keeping(each.second, now_us); });
        if (idle == t->accounts.end())
            return nullptr;
        t->accounts.erase(idle);
    }
    return &t->accounts[account];
}

// An unknown name's record; when the table is full, the one idle longest
// makes way.
login_throttle::account_record *unknown_name_record_of(login_throttle *t, const char *name)
{
    auto found = t->unknown_names.find(name);
    if (found != t->unknown_names.end())
        return &found->second;
    // Unlike an account, a name can lose its record while its schedule is still running. A new
    // name therefore gets a record even when the table is full.
    if (t->unknown_names.size() >= t->unknown_name_capacity)
        t->unknown_names.erase(std::min_element(
            t->unknown_names.begin(), t->unknown_names.end(),
            [](const auto &a, const auto &b) { return a.second.failures_until < b.second.failures_until; }));
    return &t->unknown_names[name];
}

// The record failures of account (or else of unknown_name) count in; NULL
// when neither is named or there is no room.
login_throttle::account_record *record_for(login_throttle *t, const char *account, const char *unknown_name,
                                           gint64 now_us)
{
    if (account != nullptr)
        return account_record_of(t, account, now_us);
    return unknown_name != nullptr ? unknown_name_record_of(t, unknown_name) : nullptr;
}

// Looks up without creating, so that merely asking for a wait adds no record. A given account
// takes precedence over unknown_name, as in record_for.
login_throttle::account_record *find_record(login_throttle *t, const char *account, const char *unknown_name)
{
    auto &table = account != nullptr ? t->accounts : t->unknown_names;
    const char *name = account != nullptr ? account : unknown_name;
    if (name == nullptr)
        return nullptr;
    auto found = table.find(name);
    return found != table.end() ? &found->second : nullptr;
}

// The first 24 bits of an IPv4 address, 48 of an IPv6 one; other text whole.
std::string network_key(const char *address)
{
    const std::string key = login_throttle_address_key(address);
    guint8 bytes[16];
    // The length of the key cannot tell this, since a text that is no address may also be four
    // characters long.
    const bool numeric = inet_pton(AF_INET, address, bytes) == 1 || inet_pton(AF_INET6, address, bytes) == 1;
    if (!numeric)
        return key;
    // An IPv4 key of 4 bytes keeps 3, an IPv6 key of 8 bytes keeps 6. An IPv4-mapped IPv6 address
    // has the 4-byte key and so falls into the IPv4 network.
    return key.substr(0, key.size() == 4 ? 3 : 6);
}

// Past the bound: 0 when the address's network may have its check now (and
// it is taken), else the seconds until it may.
gint64 network_share_wait(login_throttle::account_record &record, const std::string &network, gint64 now_us)
{
    auto &shares = record.shares;
    auto share = std::find_if(shares.begin(), shares.end(),
                              [&](const login_throttle::network_share &each) { return each.network == network; });
    if (share == shares.end())
    {
        // Dated one full interval back, so that a network new to the list passes the test below at
        // once.
        if (shares.size() < shared_networks)
            share = shares.insert(shares.end(), {network, now_us - network_share_us});
        else
        {
            // The share checked longest ago passes to this network once its time has come.
            share = std::min_element(shares.begin(), shares.end(),
                                     [](const auto &a, const auto &b) { return a.last_check < b.last_check; });
            if (share->last_check + network_share_us <= now_us)
                share->network = network;
        }
    }
    // The names differ only when the oldest share was not yet due and could not be taken over. If
    // it was checked 10 seconds ago, the new network waits 20.
    if (share->network != network || share->last_check + network_share_us > now_us)
        return share->last_check + network_share_us - now_us;
    share->last_check = now_us;
    return 0;
}

unsigned account_wait(login_throttle *t, const std::string &key, const char *address, const char *account,
                      const char *unknown_name, gint64 now_us)
{
    std::lock_guard<std::mutex> guard(t->account_lock);
    login_throttle::account_record *record = find_record(t, account, unknown_name);
    if (record == nullptr)
        return 0;
    // Positive once more than 19 intervals (114 seconds) lie ahead. Twenty failures at one moment
    // reach 120 seconds ahead, which is 6 beyond; nineteen reach exactly 114 and still pass.
    const gint64 beyond = record->failures_until - now_us - (account_burst - 1) * account_interval_us;
    // A known address returns here and so takes nothing from its network's share.
    if (beyond <= 0 || knows(*record, key, now_us))
        return 0;
    const gint64 share_wait = network_share_wait(*record, network_key(address), now_us);
    // Whichever comes first ends the wait: the schedule falling back to the bound, or the
    // network's next check.
    return share_wait == 0 ? 0 : seconds_rounded_up(std::min(beyond, share_wait));
}

// Each failure adds 6 seconds to the schedule, counted from now if it has run out. On an idle
// account three quick failures reach 18 seconds ahead.
void account_failed(login_throttle *t, const char *account, const char *unknown_name, gint64 now_us)
{
    std::lock_guard<std::mutex> guard(t->account_lock);
    login_throttle::account_record *record = record_for(t, account, unknown_name, now_us);
    if (record == nullptr)
        return;
    // Known addresses may go on failing; the schedule still ends a burst's
    // length from now.
    record->failures_until =
        std::min(std::max(record->failures_until, now_us) + account_interval_us, now_us + account_burst * account_interval_us);
}

// A success only makes the address known. The account's failure schedule stays, so other addresses
// go on waiting.
void account_succeeded(login_throttle *t, const std::string &key, const char *account, gint64 now_us)
{
    std::lock_guard<std::mutex> guard(t->account_lock);
    login_throttle::account_record *record = account_record_of(t, account, now_us);
    if (record == nullptr)
        return;
    auto &known = record->known;
    auto same = std::find_if(known.begin(), known.end(),
                             [&](const login_throttle::known_address &each) { return each.address == key; });
    if (same != known.end())
    {
        // The stored time can lag by up to a minute, so an address may stop being known that much
        // before its 24 hours are over.
        if (same->last_success + known_refresh_us <= now_us)
            same->last_success = now_us;
        return;
    }
    // A ninth address takes the place of the one whose success is oldest.
    if (known.size() < known_per_account)
        known.push_back({key, now_us});
    else
        *std::min_element(known.begin(), known.end(), [](const auto &a, const auto &b) {
            return a.last_success < b.last_success;
        }) = {key, now_us};
}

} // namespace

// An IPv6 address is cut to its first 64 bits, so all addresses sharing them count as one. Keys
// are raw bytes and can contain zeros, hence the explicit lengths.
std::string login_throttle_address_key(const char *address)
{
    guint8 bytes[16];
    if (inet_pton(AF_INET, address, bytes) == 1)
        return std::string(reinterpret_cast<const char *>(bytes), 4);
    if (inet_pton(AF_INET6, address, bytes) != 1)
        return address;
    static const guint8 v4_mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // Has to come before the cut to 8 bytes: mapped addresses all begin with the same zero bytes
    // and would share one key.
    if (memcmp(bytes, v4_mapped, sizeof v4_mapped) == 0)
        return std::string(reinterpret_cast<const char *>(bytes + 12), 4);
    return std::string(reinterpret_cast<const char *>(bytes), 8);
}

// 0 means the attempt may go ahead. That answer may use up the network's share, so ask once per
// attempt.
unsigned login_throttle_wait(login_throttle *t, const char *address, const char *account, gint64 now_us,
                             const char *unknown_name)
{
    const std::string key = login_throttle_address_key(address);
    const unsigned wait = address_wait(t, key, now_us);
    // A blocked address does not use its network's share.
    if (wait > 0)
        return wait;
    return account_wait(t, key, address, account, unknown_name, now_us);
}

void login_throttle_failed(login_throttle *t, const char *address, const char *account, gint64 now_us,
                           const char *unknown_name)
{
    address_failed(t, login_throttle_address_key(address), now_us);
    account_failed(t, account, unknown_name, now_us);
}

void login_throttle_succeeded(login_throttle *t, const char *address, const char *account, gint64 now_us)
{
    const std::string key = login_throttle_address_key(address);
    {
        // The inner block releases address_lock before account_lock is taken.
        std::lock_guard<std::mutex> guard(t->address_lock);
        forget_address(t, key);
    }
    if (account != nullptr)
        account_succeeded(t, key, account, now_us);
}

login_throttle *login_throttle_process(void)
{
    // Built on the first call, once even when several threads arrive together, and shared by the
    // whole process.
    static login_throttle table(process_capacity);
    return &table;
}

// Known addresses and network shares go together with the failures, so an account later made under
// the same name starts afresh.
void login_throttle_forget_account(login_throttle *t, const char *account)
{
    std::lock_guard<std::mutex> guard(t->account_lock);
    t->accounts.erase(account);
}
