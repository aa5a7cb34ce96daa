#include "replay_memory.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sodium.h>
#include <stdlib.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <mutex>
#include <new>

namespace {

constexpr gint64 window_seconds = replay_window_us / G_USEC_PER_SEC;
// Seconds of Created kept apart in rings: more than the window holds at once
// (both sides, and the second a window's edge starts in), so two seconds that
// both still matter never share a place.
constexpr gint64 ring_seconds = 640;
static_assert(ring_seconds > 2 * window_seconds + 2, "the ring must cover the window");
constexpr unsigned process_shards = 64;
constexpr unsigned max_shards = 256;
// Accounts with a part of their own; any further ones share one more part.
constexpr unsigned max_accounts = 128;
constexpr unsigned overflow_account = max_accounts;
constexpr gsize key_length = crypto_generichash_KEYBYTES;
// Links are indices plus one, so that zeroed memory links nothing.
constexpr guint32 no_link = 0;

struct entry
{
    guint64 key;
    gint64 created_us;
    guint32 chain_next; // in its hash bucket
    guint32 list_next;  // in its second of Created
    guint16 account;
};

// The entries of one second of Created in a shard.
struct wheel_slot
{
    gint64 second;
    guint32 head;
};

// What an account has of one second of Created.
struct second_record
{
    gint64 second;
    guint32 count;      // entries held
    gint32 newest_usec; // the latest within the second taken, -1: none
    gint32 floor_usec;  // tokens at or before it are refused, -1: none
};

struct free_deleter
{
    void operator()(void *block) const
    {
        free(block);
    }
};
template <typename T> using block_ptr = std::unique_ptr<T[], free_deleter>;

// Zeroed, so that pages never used are never touched.
template <typename T> block_ptr<T> zeroed_block(size_t count)
{
    block_ptr<T> block(static_cast<T *>(calloc(count, sizeof(T))));
    if (!block)
        throw std::bad_alloc();
    return block;
}

struct shard
{
    std::mutex lock;
    size_t capacity = 0;
    guint32 bucket_mask = 0;
    block_ptr<entry> entries;
    block_ptr<guint32> buckets;
    wheel_slot wheel[ring_seconds] = {};
    size_t used = 0; // entries ever handed out; the ones freed are on the free list
    guint32 free_head = no_link;
    gint64 swept_second = G_MININT64;
};

struct account_state
{
    std::mutex lock;
    std::atomic<gint64> held{0};
    block_ptr<second_record> seconds; // ring_seconds of them, made with the account
};

} // namespace

struct replay_memory
{
    guint8 key[key_length];
    size_t capacity = 0;
    unsigned shard_count = 0;
    std::unique_ptr<shard[]> shards;
    // Lock-free look-up; a new account is added under registry_lock, its
    // seconds made before its key is published.
    std::mutex registry_lock;
    std::atomic<guint64> account_keys[max_accounts] = {};
    account_state accounts[max_accounts + 1];
    // One forgetting at a time: it takes each shard's lock in turn.
    std::mutex forget_lock;

    ~replay_memory()
    {
        OPENSSL_cleanse(key, key_length);
    }
};

namespace {

gint64 second_of(gint64 time_us)
{
    return time_us >= 0 ? time_us / G_USEC_PER_SEC : -((-time_us + G_USEC_PER_SEC - 1) / G_USEC_PER_SEC);
}

// Whether a token created in second may still be inside the window at now_s.
bool second_matters(gint64 second, gint64 now_s)
{
    return second >= now_s - window_seconds - 1 && second <= now_s + window_seconds;
}

size_t ring_place(gint64 second)
{
    return (size_t)(((second % ring_seconds) + ring_seconds) % ring_seconds);
}

struct hash_part
{
    const void *bytes;
    gsize length;
};

// The first 8 bytes of keyed BLAKE2b over the parts, each variable one led
// by its length so that no two different inputs read alike. A keyed hash
// made for this, rather than HMAC: it runs for every signed request.
guint64 keyed_hash(const replay_memory *memory, guint8 domain, std::initializer_list<hash_part> parts)
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, memory->key, key_length, crypto_generichash_BYTES_MIN);
    crypto_generichash_update(&state, &domain, 1);
    for (const hash_part &part : parts)
    {
        const guint64 length = GUINT64_TO_LE((guint64)part.length);
        crypto_generichash_update(&state, reinterpret_cast<const guchar *>(&length), sizeof length);
        crypto_generichash_update(&state, static_cast<const guchar *>(part.bytes), part.length);
    }
    guint8 digest[crypto_generichash_BYTES_MIN];
    crypto_generichash_final(&state, digest, sizeof digest);
    guint64 value = 0;
    memcpy(&value, digest, sizeof value);
    return value;
}

guint64 token_key(const replay_memory *memory, const replay_token &token)
{
    return keyed_hash(memory, 't',
                      {{token.nonce, token.nonce_length},
                       {token.created, strlen(token.created)},
                       {token.digest, token.digest_length}});
}

// Never 0, which marks a free place in the registry.
guint64 account_key(const replay_memory *memory, const std::string &account)
{
    return keyed_hash(memory, 'a', {{account.data(), account.size()}}) | 1;
}

// The key's place in the registry, *taken; else the first free place, or
// max_accounts when there is none.
unsigned registry_place(replay_memory *memory, guint64 key, bool *taken)
{
    *taken = false;
    for (unsigned i = 0; i < max_accounts; i++)
    {
        const unsigned place = (unsigned)((key + i) % max_accounts);
        const guint64 found = memory->account_keys[place].load(std::memory_order_acquire);
        *taken = found == key;
        if (found == key || found == 0)
            return place;
    }
    return max_accounts;
}

// The account's index, or max_accounts when it has none.
unsigned find_account(replay_memory *memory, guint64 key)
{
    bool taken = false;
    const unsigned place = registry_place(memory, key, &taken);
    return taken ? place : max_accounts;
}

unsigned account_index(replay_memory *memory, guint64 key)
{
    const unsigned index = find_account(memory, key);
    if (index != max_accounts)
        return index;
    std::lock_guard<std::mutex> guard(memory->registry_lock);
    bool taken = false;
    const unsigned place = registry_place(memory, key, &taken);
    if (taken)
        return place;
    if (place != max_accounts)
    {
        memory->accounts[place].seconds = zeroed_block<second_record>(ring_seconds);
        memory->account_keys[place].store(key, std::memory_order_release);
        return place;
    }
    if (!memory->accounts[overflow_account].seconds)
        memory->accounts[overflow_account].seconds = zeroed_block<second_record>(ring_seconds);
    return overflow_account;
}

// The account's record of second, started afresh when its place held another
// second, which can then no longer matter.
second_record &record_of(account_state &account, gint64 second)
{
    second_record &record = account.seconds[ring_place(second)];
    if (record.second != second)
        record = {second, 0, -1, -1};
    return record;
}

// The link that leads to entry index in its bucket's chain.
guint32 *chain_link_to(shard &table, guint32 index)
{
    guint32 *link = &table.buckets[table.entries[index].key & table.bucket_mask];
    while (*link != index + 1)
        link = &table.entries[*link - 1].chain_next;
    return link;
}

bool shard_holds(const shard &table, guint64 key)
{
    for (guint32 link = table.buckets[key & table.bucket_mask]; link != no_link;
         link = table.entries[link - 1].chain_next)
        if (table.entries[link - 1].key == key)
            return true;
    return false;
}

// Takes entry index out of its bucket's chain and frees it; its second's list
// is the caller's.
void release_entry(replay_memory *memory, shard &table, guint32 index)
{
    guint32 *link = chain_link_to(table, index);
    entry &gone = table.entries[index];
    *link = gone.chain_next;
    memory->accounts[gone.account].held.fetch_sub(1, std::memory_order_relaxed);
    gone.chain_next = table.free_head;
    table.free_head = index + 1;
}

void release_second(replay_memory *memory, shard &table, wheel_slot &slot)
{
    for (guint32 link = slot.head; link != no_link;)
    {
        const guint32 index = link - 1;
        link = table.entries[index].list_next;
        release_entry(memory, table, index);
    }
    slot.head = no_link;
}

// Drops the seconds that no longer matter: once a second of the clock, or
// whenever forced.
void drop_expired(replay_memory *memory, shard &table, gint64 now_s, bool forced)
{
    if (!forced && table.swept_second == now_s)
        return;
    table.swept_second = now_s;
    for (wheel_slot &slot : table.wheel)
        if (slot.head != no_link && !second_matters(slot.second, now_s))
            release_second(memory, table, slot);
}

bool has_room(const shard &table)
{
    return table.free_head != no_link || table.used < table.capacity;
}

void add_entry(replay_memory *memory, shard &table, guint64 key, gint64 created_us, gint64 second, unsigned account)
{
    guint32 index;
    if (table.free_head != no_link)
    {
        index = table.free_head - 1;
        table.free_head = table.entries[index].chain_next;
    }
    else
        index = (guint32)table.used++;
    wheel_slot &slot = table.wheel[ring_place(second)];
    // The place's earlier second no longer matters (its entries are normally
    // dropped by now already).
    if (slot.second != second)
    {
        release_second(memory, table, slot);
        slot.second = second;
    }
    guint32 &bucket = table.buckets[key & table.bucket_mask];
    table.entries[index] = {key, created_us, bucket, slot.head, (guint16)account};
    bucket = index + 1;
    slot.head = index + 1;
}

// Takes out of the shard account's entries of second created at or before
// floor_usec within it; how many went.
guint32 forget_in_shard(replay_memory *memory, shard &table, unsigned account, gint64 second, gint32 floor_usec)
{
    wheel_slot &slot = table.wheel[ring_place(second)];
    if (slot.second != second)
        return 0;
    guint32 removed = 0;
    guint32 *link = &slot.head;
    while (*link != no_link)
    {
        const guint32 index = *link - 1;
        const entry &held = table.entries[index];
        if (held.account == account && held.created_us - second * G_USEC_PER_SEC <= floor_usec)
        {
            *link = held.list_next;
            release_entry(memory, table, index);
            removed++;
        }
        else
            link = &table.entries[index].list_next;
    }
    return removed;
}

// Seconds behind the clock go first, then those ahead of it (a clock running
// fast), the three around the clock's own second last; oldest first in each.
int forgetting_rank(gint64 second, gint64 now_s)
{
    if (second < now_s - 1)
        return 0;
    return second > now_s + 1 ? 1 : 2;
}

// The account's second to give up, with its floor raised over all it holds.
bool give_up_second(account_state &account, gint64 now_s, gint64 *second, gint32 *floor_usec)
{
    std::lock_guard<std::mutex> guard(account.lock);
    second_record *chosen = nullptr;
    for (gint64 i = 0; i < ring_seconds; i++)
    {
        second_record &record = account.seconds[i];
        if (record.count == 0 || !second_matters(record.second, now_s))
            continue;
        if (chosen == nullptr ||
            std::make_pair(forgetting_rank(record.second, now_s), record.second) <
                std::make_pair(forgetting_rank(chosen->second, now_s), chosen->second))
            chosen = &record;
    }
    if (chosen == nullptr)
        return false;
    chosen->floor_usec = std::max(chosen->floor_usec, chosen->newest_usec);
    *second = chosen->second;
    *floor_usec = chosen->floor_usec;
    return true;
}

// Makes room: the account holding the most gives up its first second in the
// order above. False when nothing is held.
bool forget_one_second(replay_memory *memory, gint64 now_s)
{
    std::lock_guard<std::mutex> guard(memory->forget_lock);
    unsigned victim = 0;
    gint64 most = 0;
    for (unsigned i = 0; i <= max_accounts; i++)
    {
        const gint64 held = memory->accounts[i].held.load(std::memory_order_relaxed);
        if (held > most)
        {
            most = held;
            victim = i;
        }
    }
    if (most == 0)
        return false;
    account_state &account = memory->accounts[victim];
    gint64 second = 0;
    gint32 floor_usec = -1;
    if (!give_up_second(account, now_s, &second, &floor_usec))
    {
        // What it holds has all expired: drop that everywhere now.
        for (unsigned i = 0; i < memory->shard_count; i++)
        {
            std::lock_guard<std::mutex> shard_guard(memory->shards[i].lock);
            drop_expired(memory, memory->shards[i], now_s, true);
        }
        return account.held.load(std::memory_order_relaxed) < most;
    }
    guint32 removed = 0;
    for (unsigned i = 0; i < memory->shard_count; i++)
    {
        std::lock_guard<std::mutex> shard_guard(memory->shards[i].lock);
        removed += forget_in_shard(memory, memory->shards[i], victim, second, floor_usec);
    }
    std::lock_guard<std::mutex> account_guard(account.lock);
    second_record &record = record_of(account, second);
    // Had the count gone wrong, nothing would go however often this second
    // were chosen: it is put right instead, so that making room always ends.
    record.count = removed == 0 ? 0 : record.count - std::min(record.count, removed);
    return true;
}

size_t power_of_two_at_least(size_t count)
{
    size_t power = 1;
    while (power < count)
        power *= 2;
    return power;
}

constexpr size_t fixed_bytes(unsigned shards)
{
    return shards * sizeof(shard) + (max_accounts + 1) * (sizeof(account_state) + ring_seconds * sizeof(second_record));
}

// An entry and, at worst, two bucket heads: buckets are a power of two at
// least as many as the entries.
constexpr size_t bytes_per_token = sizeof(entry) + 2 * sizeof(guint32);

std::atomic<size_t> process_bytes{replay_memory_default_bytes};

} // namespace

void replay_memory_deleter::operator()(replay_memory *memory) const
{
    delete memory;
}

replay_memory_ptr replay_memory_new(size_t capacity, unsigned shards)
{
    g_return_val_if_fail(shards >= 1 && shards <= max_shards && (shards & (shards - 1)) == 0, nullptr);
    // Picks libsodium's fastest hash code for this CPU; safe to repeat.
    if (sodium_init() < 0)
        g_error("libsodium could not start");
    replay_memory_ptr memory(new replay_memory());
    // Without system randomness the keys could be guessed; there is no safe
    // way on.
    if (RAND_bytes(memory->key, (int)key_length) != 1)
        g_error("no system randomness for the replay memory");
    memory->shard_count = shards;
    memory->shards.reset(new shard[shards]);
    const size_t per_shard = std::max<size_t>(1, (capacity + shards - 1) / shards);
    for (unsigned i = 0; i < shards; i++)
    {
        shard &table = memory->shards[i];
        table.capacity = per_shard;
        table.entries = zeroed_block<entry>(per_shard);
        const size_t buckets = power_of_two_at_least(per_shard);
        table.buckets = zeroed_block<guint32>(buckets);
        table.bucket_mask = (guint32)(buckets - 1);
    }
    memory->capacity = per_shard * shards;
    return memory;
}

size_t replay_memory_capacity_for(size_t bytes)
{
    const size_t fixed = fixed_bytes(process_shards);
    return bytes > fixed ? (bytes - fixed) / bytes_per_token : process_shards;
}

replay_result replay_memory_remember(replay_memory *memory, const std::string &account, const replay_token &token,
                                     gint64 created_us, gint64 now_us)
{
    if (created_us < now_us - replay_window_us || created_us > now_us + replay_window_us)
        return REPLAY_FORGOTTEN;
    const guint64 key = token_key(memory, token);
    const unsigned owner = account_index(memory, account_key(memory, account));
    const gint64 second = second_of(created_us);
    const gint32 usec = (gint32)(created_us - second * G_USEC_PER_SEC);
    const gint64 now_s = second_of(now_us);
    shard &table = memory->shards[(guint32)(key >> 32) & (memory->shard_count - 1)];
    account_state &account_part = memory->accounts[owner];
    for (;;)
    {
        {
            std::lock_guard<std::mutex> shard_guard(table.lock);
            drop_expired(memory, table, now_s, false);
            if (shard_holds(table, key))
                return REPLAY_SEEN;
            std::lock_guard<std::mutex> account_guard(account_part.lock);
            second_record &record = record_of(account_part, second);
            if (usec <= record.floor_usec)
                return REPLAY_FORGOTTEN;
            if (has_room(table))
            {
                record.count++;
                record.newest_usec = std::max(record.newest_usec, usec);
                account_part.held.fetch_add(1, std::memory_order_relaxed);
                add_entry(memory, table, key, created_us, second, owner);
                return REPLAY_FRESH;
            }
        }
        // Forgetting takes every shard's lock in turn, so not while holding one.
        if (!forget_one_second(memory, now_s))
            return REPLAY_FORGOTTEN;
    }
}

size_t replay_memory_held(replay_memory *memory, const std::string &account)
{
    const unsigned index = find_account(memory, account_key(memory, account));
    if (index == max_accounts)
        return 0;
    return (size_t)std::max<gint64>(0, memory->accounts[index].held.load(std::memory_order_relaxed));
}

size_t replay_memory_capacity(const replay_memory *memory)
{
    return memory->capacity;
}

void replay_memory_configure_process(size_t bytes)
{
    process_bytes.store(bytes, std::memory_order_relaxed);
}

replay_memory *replay_memory_process(void)
{
    static replay_memory_ptr memory =
        replay_memory_new(replay_memory_capacity_for(process_bytes.load(std::memory_order_relaxed)), process_shards);
    return memory.get();
}
