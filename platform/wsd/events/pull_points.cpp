/*
 * Holds the subscriptions in one map under one lock, each with a queue of messages and at most one
 * waiting pull. An event is copied into the queue of each subscription whose filter it passes; a
 * pull takes from its queue at once, or leaves its callback to be answered by an event, a
 * synchronization, the timer or the removal of its subscription. Callbacks are not called under
 * the lock: they are gathered as owed answers and given once it is released. pull_points_start
 * comes first, as it sets the limits and starts the timer.
 */
#include "pull_points.h"

#include <openssl/rand.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "device_events.h"

namespace {

struct waiting_pull
{
    size_t limit;
    gint64 until_us; // monotonic
    pull_answer answer;
};

struct subscription
{
    std::string user;
    event_filter filter;
    gint64 termination_us; // real time
    guint64 created;       // order of creation
    std::deque<event_message> messages;
    std::unique_ptr<waiting_pull> waiting;
};

// An answer owed, called once the lock is let go.
struct owed_answer
{
    pull_answer answer;
    pulled given;
};

// Guards running, limits, the subscriptions and both counters. It is not recursive, so the
// functions named _locked expect it held and must not take it.
std::mutex lock;
std::condition_variable wake;
std::thread timer;
bool running = false;
pull_point_limits limits;
std::map<std::string, subscription> subscriptions;
guint64 created_count = 0;
guint64 dropped = 0;

// Sixteen random bytes become 32 hex digits; 0xa7 gives 'a' from its high four bits and '7' from
// its low four. g_error ends the process, so no token is made when the random bytes fail.
std::string new_token(void)
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        g_error("no random bytes for a subscription address");
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes)
    {
        token += hex[byte >> 4];
        token += hex[byte & 15];
    }
    return token;
}

void queue_message(subscription *each, const event_message &message)
{
    if (each->messages.size() >= limits.messages)
    {
        each->messages.pop_front();
        dropped++;
    }
    each->messages.push_back(message);
}

// Oldest first, and what is over the limit stays queued: of seven messages a limit of three gives
// the first three and leaves four.
pulled take(subscription *each, size_t limit)
{
    pulled given;
    given.termination_us = each->termination_us;
    while (!each->messages.empty() && given.messages.size() < limit)
    {
        given.messages.push_back(std::move(each->messages.front()));
        each->messages.pop_front();
    }
    return given;
}

// The pull waiting on each, answered with what there is.
void end_wait(subscription *each, std::vector<owed_answer> *owed)
{
    if (!each->waiting)
        return;
    // The waiting pull is cleared under the lock though its callback runs later, so the
    // subscription can take another pull from here on.
    owed->push_back({std::move(each->waiting->answer), take(each, each->waiting->limit)});
    each->waiting.reset();
}

// To be called with the lock let go: a callback may take long, as when it writes a whole envelope,
// and would stall events and pulls meanwhile.
void give(std::vector<owed_answer> *owed)
{
    for (owed_answer &each : *owed)
        each.answer(each.given);
    owed->clear();
}

void on_event(const event_message &message)
{
    std::vector<owed_answer> owed;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto &[token, each] : subscriptions)
            if (each.filter.passes(message))
            {
                queue_message(&each, message);
                end_wait(&each, &owed);
            }
    }
    give(&owed);
}

void remove_locked(std::map<std::string, subscription>::iterator gone, std::vector<owed_answer> *owed)
{
    // Ends the wait while the subscription still exists; a pull waits only on an empty queue, so
    // its answer carries no messages.
    end_wait(&gone->second, owed);
    subscriptions.erase(gone);
}

void expire_locked(gint64 now_real, std::vector<owed_answer> *owed)
{
    for (auto each = subscriptions.begin(); each != subscriptions.end();)
    {
        auto next = std::next(each);
        if (each->second.termination_us <= now_real)
            remove_locked(each, owed);
        each = next;
    }
}

// Room for one more of user: its own oldest at its bound; in all, the
// expired, then the oldest of whoever holds most. Called with one at least
// held when all are taken.
void make_room_locked(const std::string &user, std::vector<owed_answer> *owed)
{
    std::map<std::string, size_t> held;
    std::map<std::string, std::map<std::string, subscription>::iterator> oldest;
    for (auto each = subscriptions.begin(); each != subscriptions.end(); ++each)
    {
        held[each->second.user]++;
        auto found = oldest.find(each->second.user);
        if (found == oldest.end() || each->second.created < found->second->second.created)
            oldest[each->second.user] = each;
    }
    // At a bound of 100 the oldest goes and 99 stay, so the new one makes 100 again; the one
    // removal also makes room in all.
    if (held[user] >= limits.per_user)
    {
        remove_locked(oldest[user], owed);
        return;
    }
    if (subscriptions.size() < limits.in_all)
        return;
    expire_locked(g_get_real_time(), owed);
    if (subscriptions.size() < limits.in_all)
        return;
    // Getting here with no more than in_all held means nothing had expired, so the iterators in
    // oldest, gathered before expire_locked, still point at entries.
    if (oldest.empty())
        return;
    // Of those holding most, the one whose oldest is oldest.
    auto most = oldest.begin();
    // If A and B hold three each and C one, C is passed over; with A's oldest created fifth and
    // B's second, B's goes.
    for (auto each = oldest.begin(); each != oldest.end(); ++each)
        if (held[each->first] > held[most->first] ||
            (held[each->first] == held[most->first] && each->second->second.created < most->second->second.created))
            most = each;
    remove_locked(most->second, owed);
}

void run_timer(void)
{
    std::unique_lock<std::mutex> guard(lock);
    while (running)
    {
        std::vector<owed_answer> owed;
        const gint64 now = g_get_monotonic_time();
        const gint64 now_real = g_get_real_time();
        gint64 next = now + G_USEC_PER_SEC; // expiry is looked at once a second
        expire_locked(now_real, &owed);
        for (auto &[token, each] : subscriptions)
        {
            if (each.waiting && each.waiting->until_us <= now)
                end_wait(&each, &owed);
            else if (each.waiting && each.waiting->until_us < next)
                next = each.waiting->until_us;
        }
        // Anything may have changed while the lock was open, running too, so the loop starts over
        // instead of sleeping on a stale next.
        if (!owed.empty())
        {
            guard.unlock();
            give(&owed);
            guard.lock();
            continue;
        }
        wake.wait_for(guard, std::chrono::microseconds(next - now));
    }
}

// An expired subscription counts as unknown even before the timer has removed it, and so does
// another user's. The pointer holds only while the lock is kept.
subscription *find_locked(const std::string &token, const std::string &user)
{
    auto found = subscriptions.find(token);
    if (found == subscriptions.end() || found->second.user != user ||
        found->second.termination_us <= g_get_real_time())
        return nullptr;
    return &found->second;
}

} // namespace

void pull_points_start(const pull_point_limits &chosen)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        limits = chosen;
        running = true;
    }
    timer = std::thread(run_timer);
    device_events_listen(on_event);
}

void pull_points_stop(void)
{
    device_events_listen(nullptr);
    std::vector<owed_answer> owed;
    {
        std::lock_guard<std::mutex> guard(lock);
        running = false;
        while (!subscriptions.empty())
            remove_locked(subscriptions.begin(), &owed);
    }
    wake.notify_all();
    // Joined without the lock, which run_timer needs to see running false and leave.
    if (timer.joinable())
        timer.join();
    give(&owed);
}

void pull_points_create(const std::string &user, event_filter filter, gint64 termination_us, std::string *token)
{
    std::vector<owed_answer> owed;
    *token = new_token();
    // The lock is taken inside the call, as on_event takes it inside a call from device events:
    // the order is device events first, then this lock. Taking it around the call would reverse
    // that.
    device_events_with_properties([&](const std::vector<event_message> &initialized) {
        std::lock_guard<std::mutex> guard(lock);
        make_room_locked(user, &owed);
        subscription &made = subscriptions[*token];
        made.user = user;
        made.filter = std::move(filter);
        made.termination_us = termination_us;
        made.created = ++created_count;
        for (const event_message &message : initialized)
            if (made.filter.passes(message))
                queue_message(&made, message);
    });
    give(&owed);
}

pull_point_outcome pull_points_pull(const std::string &token, const std::string &user, size_t limit, gint64 wait_us,
                                    pulled *now, pull_answer answer)
{
    pull_point_outcome outcome = pull_point_outcome::answered;
    {
        std::lock_guard<std::mutex> guard(lock);
        subscription *each = find_locked(token, user);
        if (!each)
            return pull_point_outcome::unknown;
        if (each->waiting)
            return pull_point_outcome::busy;
        if (!each->messages.empty() || wait_us <= 0 || limit == 0)
            *now = take(each, limit);
        else
        {
            // The shortest of three: asked 30 seconds, allowed 60, with 10 left to live, the pull
            // waits 10. A later renewal does not lengthen it.
            const gint64 until_expiry = each->termination_us - g_get_real_time();
            const gint64 wait = std::min({wait_us, limits.longest_wait_us, until_expiry});
            each->waiting.reset(new waiting_pull{limit, g_get_monotonic_time() + wait, std::move(answer)});
            outcome = pull_point_outcome::waiting;
        }
    }
    // The timer may be asleep past the new deadline and must work out its next wake again.
    wake.notify_all();
    return outcome;
}

gint64 pull_points_longest_wait_us(void)
{
    std::lock_guard<std::mutex> guard(lock);
    return limits.longest_wait_us;
}

bool pull_points_synchronize(const std::string &token, const std::string &user)
{
    std::vector<owed_answer> owed;
    bool known = false;
    device_events_with_properties([&](const std::vector<event_message> &initialized) {
        std::lock_guard<std::mutex> guard(lock);
        subscription *each = find_locked(token, user);
        if (!each)
            return;
        known = true;
        for (const event_message &message : initialized)
            if (each->filter.passes(message))
                queue_message(each, message);
        // With no property passing the filter, a waiting pull goes on waiting instead of being
        // answered empty.
        if (!each->messages.empty())
            end_wait(each, &owed);
    });
    give(&owed);
    return known;
}

bool pull_points_renew(const std::string &token, const std::string &user, gint64 termination_us)
{
    std::lock_guard<std::mutex> guard(lock);
    subscription *each = find_locked(token, user);
    if (each)
        each->termination_us = termination_us;
    return each != nullptr;
}

bool pull_points_unsubscribe(const std::string &token, const std::string &user)
{
    std::vector<owed_answer> owed;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!find_locked(token, user))
            return false;
        remove_locked(subscriptions.find(token), &owed);
    }
    give(&owed);
    return true;
}

size_t pull_points_count(void)
{
    std::lock_guard<std::mutex> guard(lock);
    return subscriptions.size();
}

guint64 pull_points_dropped(void)
{
    std::lock_guard<std::mutex> guard(lock);
    return dropped;
}
