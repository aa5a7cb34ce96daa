#include "login_throttle.h"

namespace {

// Also decides which of the two sets indexes a record, so delay_after, unindex and index_record
// must all compare against it in the same way.
constexpr unsigned free_failures = 5;
constexpr gint64 first_delay_us = G_USEC_PER_SEC;
constexpr gint64 max_delay_us = (gint64)8 * G_USEC_PER_SEC;
// Far longer than max_delay_us, so a record old enough to be dropped has stopped blocking long
// before.
constexpr gint64 forget_after_us = (gint64)600 * G_USEC_PER_SEC;
// About 150 bytes a record: some 2.5 MB at most.
constexpr size_t process_capacity = 16384;

// The record whose last failure is oldest. An index entry left without its
// record by a failed allocation just goes.
void forget_oldest(login_throttle *t)
{
    auto oldest = t->by_last_failure.begin();
    auto record = t->records.find(oldest->second);
    if (record != t->records.end() && record->second.last_failure == oldest->first)
        t->records.erase(record);
    t->by_last_failure.erase(oldest);
}

void drop_forgotten(login_throttle *t, gint64 now_us)
{
    while (!t->by_last_failure.empty() && t->by_last_failure.begin()->first + forget_after_us <= now_us)
        forget_oldest(t);
}

// The block that the failures-th failure brings.
gint64 delay_after(unsigned failures)
{
    if (failures <= free_failures)
        return 0;
    // The early return above keeps this unsigned subtraction from wrapping: failure 6 gives 0
    // doublings (1 s), failure 8 gives 2 (4 s), failure 9 gives 3 and takes the cap.
    unsigned doublings = failures - free_failures - 1;
    // From the third doubling on the delay is at its cap, and the shift stays in range.
    return doublings >= 3 ? max_delay_us : first_delay_us << doublings;
}

} // namespace

unsigned login_throttle_wait(login_throttle *t, const char *address, gint64 now_us)
{
    std::lock_guard<std::mutex> guard(t->lock);
    drop_forgotten(t, now_us);
    auto record = t->records.find(address);
    if (record == t->records.end() || record->second.blocked_until <= now_us)
        return 0;
    return (unsigned)((record->second.blocked_until - now_us + G_USEC_PER_SEC - 1) / G_USEC_PER_SEC);
}

void login_throttle_failed(login_throttle *t, const char *address, gint64 now_us)
{
    std::lock_guard<std::mutex> guard(t->lock);
    drop_forgotten(t, now_us);
    auto record = t->records.find(address);
    if (record == t->records.end() && t->records.size() >= t->capacity)
        forget_oldest(t);
    // The new index entry first: should an allocation fail, what is left is an
    // index entry without record, which goes harmlessly in turn.
    t->by_last_failure.emplace(now_us, address);
    if (record == t->records.end())
        record = t->records.emplace(address, login_throttle::record()).first;
    else if (record->second.last_failure != now_us)
        t->by_last_failure.erase(std::make_pair(record->second.last_failure, record->first));

    login_throttle::record &entry = record->second;
    // Saturates long before wrapping: the delay is capped anyway.
    if (entry.failures < G_MAXUINT)
        entry.failures++;
    entry.last_failure = now_us;
    entry.blocked_until = now_us + delay_after(entry.failures);
}

void login_throttle_succeeded(login_throttle *t, const char *address)
{
    std::lock_guard<std::mutex> guard(t->lock);
    auto record = t->records.find(address);
    if (record == t->records.end())
        return;
    t->by_last_failure.erase(std::make_pair(record->second.last_failure, record->first));
    t->records.erase(record);
}

login_throttle *login_throttle_process(void)
{
    // Constructed on the first call, which C++ makes thread-safe for a local static.
    static login_throttle table(process_capacity);
    return &table;
}
